// Instantiates the vtables of the host's plug-in interfaces so that the compiler's class dump
// shows their slot order.
#include "host/Atmosphere.h"
#include "host/Plugin.h"

Atmosphere* slotOrderAtmosphere = nullptr;
Plugin* slotOrderPlugin = nullptr;
