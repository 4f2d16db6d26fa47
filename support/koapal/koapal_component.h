// The component name that the platform layer's failures carry.
#ifndef MARLET_KOAPAL_COMPONENT_H
#define MARLET_KOAPAL_COMPONENT_H

constexpr char koapal_component[] = "marlet";

#endif
