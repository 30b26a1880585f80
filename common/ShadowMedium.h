#pragma once
// The medium a shadow map integrates sunlight through, as the map sees it: the shell it fills, the
// sunlight crossing it and the three functions of position along a light path. The map reads it
// live, so an edit that reaches the medium between two preparations reaches the map too.
#include "host/Color.h"
#include "host/FunContext.h"
#include "host/Vec.h"

class ShadowMedium {
public:
    // The shell, as radii from the planet centre.
    virtual double LowerRadius() const = 0;
    virtual double UpperRadius() const = 0;
    virtual double Scale() const = 0;             // metres per unit of optical depth at density 1
    virtual double ShadingStep() const = 0;       // the least step along a light path
    virtual double StopTransparency() const = 0;  // a light path ends once every channel is below it
    virtual Vec3d SunDirection() const = 0;       // in which the sunlight travels; zero without a sun
    virtual Color SunTransmittance() const = 0;   // of sunlight the map does not cover
    virtual Color LogSunTransmittance() const = 0;
    // At ctx's point, in the order a light path reads them: the extra step length, the shadowing
    // density and its absorbance.
    virtual double StepSize(FunContext* ctx) const = 0;
    virtual double ShadowDensity(FunContext* ctx) const = 0;
    virtual Color ShadowAbsorbance(FunContext* ctx) const = 0;

protected:
    ~ShadowMedium() = default;  // the map never owns its medium
};

// Optical depth per metre of a medium of density 1. A scale at or below 0 names no length, and
// such a medium neither dims nor lights.
inline double OpticalDepthPerMetre(double scale) { return scale > 0 ? 1 / scale : 0; }
