#pragma once
#include "host/FunContext.h"
#include "host/ZarnApi.h"

// The host's core: planet, render state and the context used for edits. The host writes it only
// between renders; while one runs, every thread only reads it.
class ZARN_API Core {
public:
    Core();
    // A copy has an edit context of its own (with the same values) unless the original's was
    // pointed elsewhere.
    Core(const Core& other);
    Core& operator=(const Core& other);

    double PlanetRadius() const;
    void SetPlanetRadius(double metres);

    unsigned char isRendering = 0;  // non-zero while a render is in progress
    FunContext* editContext;        // the context a plug-in passes when it writes a parameter

private:
    double planetRadius;
    FunContext edits;
};

extern ZARN_API Core* globalCore;
