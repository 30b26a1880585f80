#pragma once
// "VQ Volumetric Fog (4e)": a shell of participating medium between two altitudes above the
// planet, with its own shadow map and a sample cache shared between neighbouring eye rays.
#include <cstdint>
#include <vector>

#include "common/ParamRange.h"
#include "common/ShadowMedium.h"
#include "common/VolumetricShadowmap.h"
#include "fog/SampleCache.h"
#include "host/Atmosphere.h"
#include "host/Color.h"
#include "host/FunContext.h"
#include "host/Vec.h"
#include "host/ZarnStream.h"

// The fog is also the medium its shadow map integrates sunlight through.
class AVolumetricFog : public Atmosphere, public ShadowMedium {
public:
    using VolumetricShadowmap = ::VolumetricShadowmap;

    static constexpr unsigned int kUniqueID = 0x89157025u;
    static constexpr int kObjectType = 7;
    static constexpr int kParamVersion = 3;
    static constexpr int kFilmEffectsDefault = 0;  // a new fog renders linear colours
    // Samples one call of Fog may take, its stretches together. A planet's atmosphere takes a few
    // hundred to a few thousand; a shell a thousand times as thick as Earth's (1e8 m) marched at
    // 1 km steps takes 1e5. Past this the march ends, so a thick transparent shell cannot hold the
    // host on one ray for minutes.
    static constexpr std::int64_t kSampleBudget = 1 << 18;

    // Parameter identities: the index in the parameter list.
    enum ParamIndex {
        kLowerAltitude = 0,
        kHigherAltitude = 1,
        kDensity = 2,
        kAbsorbance = 3,
        kReemission = 4,
        kEmission = 5,
        kShadowDensity = 6,
        kShadowAbsorbance = 7,
        kScale = 8,
        kShadingMode = 9,
        kShadingStep = 10,
        kMinStepSize = 11,
        kStepScale = 12,
        kMaxStepSize = 13,
        kMinSampleSize = 14,
        kSampleSizeScale = 15,
        kStopTransparency = 16,
        kStepSizeFunction = 17,
        kCaching = 18,
        kCacherSampleScale = 19,
        kMaxCacherSampleSize = 20,
        kPreviewQuality = 21,
        kRadialAtmosScale = 22,
        kGlare = 23,
        kFlare = 24,
        kSurfaceActive = 25,
        kRefinement = 26,
        kMaxRefinementSteps = 27,
        kMaterialGraph = 28,
        kFilmEffects = 29,
        kExposure = 30,
        kGamma = 31,
        kParamCount = 32
    };
    // Ranges of the parameters that have one. The values the march steps with are read held to
    // theirs (readMirror).
    static constexpr ParamRange kShadingStepRange{0.01, 1e10};
    static constexpr ParamRange kMinStepSizeRange{0.01, 1e10};
    static constexpr ParamRange kStepScaleRange{0, 1};
    static constexpr ParamRange kMaxStepSizeRange{0.01, 1e10};
    static constexpr ParamRange kMinSampleSizeRange{0.01, 1e10};
    static constexpr ParamRange kSampleSizeScaleRange{0, 1};
    static constexpr ParamRange kStopTransparencyRange{0, 0.5};
    static constexpr ParamRange kCacherSampleScaleRange{0, 1};
    static constexpr ParamRange kMaxCacherSampleSizeRange{0, 1e10};
    static constexpr ParamRange kPreviewQualityRange{0, 100};
    static constexpr ParamRange kRadialAtmosScaleRange{0, 1e10};
    static constexpr ParamRange kMaxRefinementStepsRange{0, 100};

    enum GroupIndex { kNoGroup = -1, kShadowsGroup, kRenderingGroup, kRadialAtmosGroup, kSurfaceGroup, kFilmGroup };
    enum CurveIndex { kAbsorbanceCurve = 0, kReemissionCurve = 1 };
    enum ShadingMode { kSunStepShading = 1, kAllLightsShading = 2, kShadowMapShading = 3 };

    AVolumetricFog();
    ~AVolumetricFog() override;

    unsigned int UniqueID() override { return kUniqueID; }
    int ObjectType() override { return kObjectType; }
    const char* TypeName() override { return "VQ Volumetric Fog (4e)"; }
    Plugged* Clone(int a, int b) override;
    int Load(ZarnInputStream& in) override;
    int Save(ZarnOutputStream& out) override;
    void Update(int index, FunContext* ctx) override;
    void AnimationUpdate() override;
    SPWidgetType SubPlugWidgetType(int slot) override;
    void SubPlugType(int slot, std::vector<OTYPEFamilyPair>& list) override;
    int SubPlugCreate(int slot) override;
    int ParamVersion() override;
    int OldVersionParamLoad(int version, ZarnInputStream& in) override;
    int OldVersionNumParams(int version) override;
    int ParamVersionConvert(int version, int index) override;
    void RenderPrepare(FunContext* ctx) override;

    void Fog(FunContext* ctx, Color* colour, const Vec3d* from, const Vec3d* toOrDirection, int toInfinity) override;
    void ObsoleteFog(FunContext* ctx, Color* colour) override;
    void GLSetup(void* arg) override;
    int SkyColors(FunContext* ctx, const Vec3d* directions, int count, Color* colours) override;

    // Preparation (FogPreparation.cpp).
    void readParameters(FunContext* ctx);
    void Prepare(FunContext* ctx);

    // Optical depth per metre of a medium of density 1: 1 / "Scale(m)", a parameter with no range.
    double opticalDepthPerMetre() const { return OpticalDepthPerMetre(paramScale); }

    // The medium as its shadow map reads it: the mirrors, the sun, the shadow parameters.
    double LowerRadius() const override { return lowerRadius; }
    double UpperRadius() const override { return upperRadius; }
    double Scale() const override { return paramScale; }
    double ShadingStep() const override { return paramShadingStep; }
    double StopTransparency() const override { return paramStopTransparency; }
    Vec3d SunDirection() const override { return sunDirection; }
    Color SunTransmittance() const override { return sunTransmittance; }
    Color LogSunTransmittance() const override { return logSunTransmittance; }
    double StepSize(FunContext* ctx) const override { return params[kStepSizeFunction]->GetDouble(ctx); }
    double ShadowDensity(FunContext* ctx) const override { return params[kShadowDensity]->GetDouble(ctx); }
    Color ShadowAbsorbance(FunContext* ctx) const override { return params[kShadowAbsorbance]->GetColor(ctx); }

    // What one call marches with: the sample and cache-sphere sizes of the mirrors (larger for a
    // preview), and which cache counters the call keeps.
    struct MarchSettings {
        double minSampleSize;
        double sampleSizeScale;
        double cacherSampleScale;
        double maxCacherSampleSize;
        bool countsHits = true;
        bool countsMisses = true;
    };
    // The settings of a render: the mirrors as they stand, every sample counted.
    MarchSettings marchSettings() const;

    // One stretch of a ray inside the shell (FogMarch.cpp). S is written only at a surface.
    void March(const MarchSettings& settings, bool useCache, FunContext* ctx, Color* A, Color* T, Color* S,
               const Vec3d& from, const Vec3d& D, double t0, double t1);

    Vec3d lastSurfaceNormal;
    bool needsPreparation = true;
    bool updateFailed = false;  // the last Update threw: its mirrors may be stale
    std::int32_t paramShadingMode = 1;
    std::int32_t paramUseCache = 1;
    std::int32_t paramSurfaceActive = 0;
    std::int32_t paramMaxRefinementSteps = 20;
    std::int32_t paramFilmEffects = kFilmEffectsDefault;
    double lowerRadius = 0;
    double upperRadius = 0;
    double paramScale = 1000;
    double paramShadingStep = 100;
    double paramMinStepSize = 250;
    double paramStepScale = 0.00025;
    double paramMaxStepSize = 10000;
    double paramMinSampleSize = 5;
    double paramSampleSizeScale = 0.0005;
    double paramStopTransparency = 0.003;
    double paramCacherSampleScale = 0.0002;
    double paramMaxCacherSampleSize = 100;
    double paramPreviewQuality = 10;
    double paramRadialAtmosScale = 40000;
    double paramRefinement = 0.1;
    double paramExposure = 1;
    double paramGamma = 1;
    Vec3d sunStep;           // "Shading step" towards the sun, refreshed by every Fog call
    Vec3d sunDirection;      // in which the sunlight travels; zero without a sun
    Color sunTransmittance;  // sunlight transmittance outside the shadow map
    Color logSunTransmittance;
    std::int32_t renderPrepareCount = 0;
    SampleCache sampleCache;
    VolumetricShadowmap shadowMap;
    std::uint64_t cacheHits = 0;
    std::uint64_t cacheMisses = 0;
    std::int64_t raySamples = 0;    // samples the current call of Fog has taken
    std::uint64_t budgetStops = 0;  // marches ended by the sample budget

private:
    // Construction.
    void createParameters();
    void createCurves();
    // Reads the mirror of one parameter; false when the parameter has none.
    bool readMirror(int index, FunContext* ctx);
    void resetSunTransmittance();  // unshadowed sunlight outside the shadow map
    void tellShadowMapOfEdit(int index, bool mirrorsKept);

    // Stages of Fog (FogIntegration.cpp). A sky batch traces its rays without counting them.
    int loadVersion2(int version, ZarnInputStream& in);
    int skyBatch(FunContext* ctx, const Vec3d* directions, int count, Color* colours);
    struct Segment;
    void traceRay(FunContext* ctx, Color* colour, const Vec3d& from, const Vec3d& toOrDirection, int toInfinity,
                  bool countsStatistics);
    void prepareIfDue(FunContext* ctx);
    void takeSunStep(FunContext* ctx);
    bool settingsForCall(FunContext* ctx, bool countsStatistics, MarchSettings* settings) const;
    bool startsAtEye(FunContext* ctx, const Vec3d& from) const;
    bool beginCacheUse(bool eyeRay);
    bool makeSegment(const Vec3d& from, const Vec3d& toOrDirection, int toInfinity, Segment* segment) const;
    void integrateThroughShell(const MarchSettings& settings, bool useCache, FunContext* ctx, Color* colour,
                               const Segment& segment);
    Color sumGlare(FunContext* ctx, const Vec3d& from, const Vec3d& D);
    void applyFilmStage(Color* colour) const;

    // Steps of March (FogMarch.cpp).
    struct MarchState;
    void evaluateSample(MarchState& m, SampleRecord& sample);
    void shadeSample(MarchState& m, const Vec3d& p, SampleRecord& sample);
    bool takeSample();
    bool advance(MarchState& m, double tNext, Vec3d* p) const;
    void locateSurface(MarchState& m, Color* S);
};

// The sun among the host's lights: the first directional light with a usable vector, pointing
// towards the light; zero when there is none.
Vec3d FindSun(LightList* lights);
