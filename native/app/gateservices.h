#pragma once

#include "core/autostart.h"
#include "core/deeplinks.h"
#include "core/platformgate.h"

namespace corvane {

// Platform operations served by the shell's own services: opener, deep links, autostart.
void registerGateServices(PlatformGate &gate, const DeepLinkHub &deepLinks, AutostartService &autostart);

} // namespace corvane
