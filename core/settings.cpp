/*
 * Defines the one shared settings record, checked to be plain copyable data.
 */
#include "core/settings.h"

#include <type_traits>

static_assert(std::is_standard_layout_v<SSettings> && std::is_trivially_copyable_v<SSettings>);

SSettings Settings;
