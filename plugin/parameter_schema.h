// The configuration schema that the host reads before creating instances.
#ifndef MARLET_PLUGIN_PARAMETER_SCHEMA_H
#define MARLET_PLUGIN_PARAMETER_SCHEMA_H

#include <cstddef>

namespace plugin {

extern const char* const parameterSchema;
extern const size_t parameterSchemaLength;  // without the terminating zero byte

}  // namespace plugin

#endif
