#pragma once

#include <string>

namespace platform::win {

// The hardware id text of a port from its device instance id, in the form
// the device search looks for: USB\VID_239A&PID_8052\SERIAL gives
// "USB VID:PID=239A:8052 SER=SERIAL". A serial part that Windows made up
// (it holds '&', as for one interface of a composite device) is left out;
// an id that names no USB vendor and product is handed back as it stands.
// Other USB bus drivers (FTDIBUS\VID_0403+PID_6001+...) give the ids only.
std::string hardwareIdText(const std::string& instanceId);

}  // namespace platform::win
