// The configuration schema that the host reads before creating instances.
#ifndef MARLET_PLUGIN_PARAMETER_SCHEMA_H
#define MARLET_PLUGIN_PARAMETER_SCHEMA_H

#include <cstddef>

extern const char* const parameterSchema;
extern const size_t parameterSchemaLength;  // without the terminating zero byte

#endif
