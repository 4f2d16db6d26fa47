/* Marks the functions that libmarlet.so exports; everything else is hidden. */
#ifndef MARLET_EXPORT_H
#define MARLET_EXPORT_H

#define MARLET_EXPORT __attribute__((visibility("default")))

#endif
