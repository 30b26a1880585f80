// A scene file is JSON, checked field by field, so that every fault names its place.
#include "refhost/scene/LoadScene.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "refhost/scene/FilterNames.h"
#include "refhost/scene/SceneAnimation.h"
#include "refhost/scene/SceneText.h"
#include "refhost/scene/SceneValues.h"

using nlohmann::json;

namespace {

// Limit for each side, so an image has at most 16384 * 16384 = 268435456 pixels, a count that fits
// a 32-bit int.
constexpr int kMaxImageSide = 16384;
constexpr double kMaxSeed = 9007199254740992.0;  // 2^53: every whole number below is exact

// "colour" and "color" are both accepted.
const json* colourField(const json& object, const SceneLocation& where, std::string* key) {
    const json* british = OptionalField(object, "colour");
    const json* american = OptionalField(object, "color");
    if (british && american) where.Fail("both \"colour\" and \"color\" are given; expected one");
    *key = american ? "color" : "colour";
    // Null when neither spelling is present. *key is set in that case too, but callers need it
    // just to name the field they found.
    return british ? british : american;
}

int readImageSide(const json& value, const SceneLocation& where) {
    double side = ReadNumber(value, where);
    // Tested on the double before the cast, so that 0, 1.5 and values too large for an int are
    // refused and not converted.
    if (side != std::floor(side) || side < 1 || side > kMaxImageSide)
        where.Fail("expected a whole number of pixels from 1 to " + std::to_string(kMaxImageSide));
    return static_cast<int>(side);
}

// The radius must be read before the ground, whose colour source is given planetRadius, and the
// whole planet before the camera, whose eye is compared with it.
void readPlanet(const json& planet, const SceneLocation& where, Scene& scene) {
    ExpectFields(planet, where, {"radius", "ground", "ambient"});
    if (const json* r = OptionalField(planet, "radius")) {
        scene.planetRadius = ReadNumber(*r, where.Field("radius"));
        // The negated form refuses 0 and negative numbers, and would refuse NaN as well, which "<=
        // 0" would let through.
        if (!(scene.planetRadius > 0)) where.Field("radius").Fail("expected a radius in metres above 0");
    }
    // Grey for a planet section that has no "ground"; a given one replaces it below.
    scene.ground.constant = Color(0.3, 0.3, 0.3);
    if (const json* g = OptionalField(planet, "ground"))
        scene.ground = ReadColourSource(*g, where.Field("ground"), scene.planetRadius);
    if (const json* a = OptionalField(planet, "ambient")) scene.ambient = ReadColour(*a, where.Field("ambient"));
}

void readCamera(const json& camera, const SceneLocation& where, Scene& scene) {
    ExpectFields(camera, where, {"eye", "lookAt", "up", "fieldOfView", "previewFieldOfView", "width", "height"});
    CameraSetup& c = scene.camera;
    c.eye = ReadVector(RequiredField(camera, "eye", where, "the eye position [x, y, z] in metres"), where.Field("eye"));
    // The eye comes first: every other check of the camera builds on it (the default up is the
    // local vertical at the eye, which the centre does not have).
    if (c.eye.Length() < scene.planetRadius)
        where.Field("eye").Fail(
            "the eye is inside the planet (nearer the centre than planet.radius); "
            "expected a point on or above the ground");
    c.lookAt =
        ReadVector(RequiredField(camera, "lookAt", where, "the point looked at [x, y, z]"), where.Field("lookAt"));
    // Without an up vector the local vertical at the eye is up.
    c.up = c.eye;
    // The pointer is kept, not just the vector: the checks at the end need to know whether up was
    // given or is the default, to tell the user which field to change.
    const json* up = OptionalField(camera, "up");
    if (up) c.up = ReadVector(*up, where.Field("up"));
    c.fieldOfView = ReadAngle(RequiredField(camera, "fieldOfView", where, "the horizontal field of view in degrees"),
                              where.Field("fieldOfView"), 0, 180);
    // The preview falls back to the main angle, so this must follow the reading of fieldOfView.
    c.previewFieldOfView = c.fieldOfView;
    if (const json* p = OptionalField(camera, "previewFieldOfView"))
        c.previewFieldOfView = ReadAngle(*p, where.Field("previewFieldOfView"), 0, 180);
    c.width = readImageSide(RequiredField(camera, "width", where, "the image width in pixels"), where.Field("width"));
    c.height =
        readImageSide(RequiredField(camera, "height", where, "the image height in pixels"), where.Field("height"));

    Vec3d forward = c.lookAt - c.eye;
    // Goes before the cross product: a zero forward would count as along the view and be reported
    // as a fault of the up vector.
    if (forward.Length() == 0)
        where.Field("lookAt").Fail("the point looked at is the eye itself; expected another point");
    // |forward x up| is |forward| * |up| * sin(angle), so the test is relative and holds for
    // metres of any size. With the eye at (0, 0, r), lookAt at the centre and the default up,
    // forward is (0, 0, -r), the product is 0 and the user is asked for camera.up.
    const bool alongView = Cross(forward, c.up).Length() <= 1e-9 * forward.Length() * c.up.Length();
    if (alongView && !up)
        where.Fail(
            "the view is along the local vertical (straight down or up), which leaves the image's up "
            "undefined; give camera.up, a vector that is up in the image");
    // A default up along the view has already failed above, so here the vector came from the file.
    if (alongView)
        where.Field("up").Fail("the up vector is zero or along the view direction; expected a vector across it");
}

// Every field is optional, and one that is absent keeps the default of SamplingSetup.
void readSampling(const json& sampling, const SceneLocation& where, Scene& scene) {
    ExpectFields(sampling, where, {"samplesPerPixel", "filter", "seed"});
    SamplingSetup& s = scene.sampling;
    if (const json* n = OptionalField(sampling, "samplesPerPixel")) {
        const double count = ReadNumber(*n, where.Field("samplesPerPixel"));
        // The range is proven on the double first; the cast below would otherwise cut 2.5 to 2
        // without a word.
        if (count != std::floor(count) || count < 1 || count > kMaxSamplesPerPixel)
            where.Field("samplesPerPixel")
                .Fail("expected a whole number of eye rays per pixel from 1 to " + std::to_string(kMaxSamplesPerPixel));
        s.samplesPerPixel = static_cast<int>(count);
    }
    // The type test must come first: get<std::string>() on another type throws the library's own
    // error, which does not name the place in the file. FilterNamed stores the filter itself when
    // the name matches.
    if (const json* f = OptionalField(sampling, "filter"))
        if (!f->is_string() || !FilterNamed(f->get<std::string>(), &s.filter))
            where.Field("filter").Fail("expected \"box\", \"gaussian\" or \"mitchell\"");
    if (const json* seed = OptionalField(sampling, "seed")) {
        const double value = ReadNumber(*seed, where.Field("seed"));
        // Both ends are allowed. The check also guards the cast, which is undefined for a negative
        // value that does not truncate to 0.
        if (value != std::floor(value) || value < 0 || value > kMaxSeed)
            where.Field("seed").Fail("expected a whole number from 0 to 2^53");
        s.seed = static_cast<std::uint64_t>(value);
    }
}

// Scales a direction to length 1: [0, 3, 4] has length 5 and becomes (0, 0.6, 0.8). The zero
// vector has to be refused first, since the division would have no meaning for it.
Vec3d unitVector(const json& value, const SceneLocation& where) {
    Vec3d v = ReadVector(value, where);
    if (v.Length() == 0) where.Fail("expected a direction of non-zero length");
    return v / v.Length();
}

LightSetup readLight(const json& light, const SceneLocation& where) {
    if (!light.is_object()) where.Fail("expected a light { \"type\": \"sun\" | \"point\" | \"spot\", ... }");
    // The type is read before ExpectFields runs, because each type has its own list of names: a
    // sun has no position, a point light no coneAngle.
    const json& typeValue = RequiredField(light, "type", where, "\"sun\", \"point\" or \"spot\"");
    // A type that is not a string is turned into one that matches no branch, so it gets the same
    // message as an unknown name.
    std::string type = typeValue.is_string() ? typeValue.get<std::string>() : std::string();
    LightSetup setup;
    if (type == "sun") {
        setup.type = LightType::Sun;
        ExpectFields(light, where, {"type", "direction", "colour", "color"});
        setup.direction =
            unitVector(RequiredField(light, "direction", where, "the direction towards the sun [x, y, z]"),
                       where.Field("direction"));
    } else if (type == "point" || type == "spot") {
        setup.type = type == "point" ? LightType::Point : LightType::Spot;
        if (type == "point")
            ExpectFields(light, where, {"type", "position", "colour", "color", "referenceDistance"});
        else
            ExpectFields(light, where,
                         {"type", "position", "direction", "coneAngle", "colour", "color", "referenceDistance"});
        setup.position = ReadVector(RequiredField(light, "position", where, "the light's position [x, y, z]"),
                                    where.Field("position"));
        // Optional for point and spot lights; 0 is a legal value and means no falloff.
        if (const json* d = OptionalField(light, "referenceDistance")) {
            setup.referenceDistance = ReadNumber(*d, where.Field("referenceDistance"));
            if (!(setup.referenceDistance >= 0))
                where.Field("referenceDistance").Fail("expected a distance in metres, 0 or more (0: no falloff)");
        }
        // A point light skips this block and keeps the default direction and cone angle of
        // LightSetup.
        if (setup.type == LightType::Spot) {
            setup.direction =
                unitVector(RequiredField(light, "direction", where, "the direction the spot points [x, y, z]"),
                           where.Field("direction"));
            setup.coneAngle = ReadAngle(RequiredField(light, "coneAngle", where, "the beam's half-angle in degrees"),
                                        where.Field("coneAngle"), 0, 180);
        }
    } else {
        where.Field("type").Fail("unknown light type; expected \"sun\", \"point\" or \"spot\"");
    }
    std::string key;
    // Shared by the three types. Without a colour the light keeps the default of LightSetup, and
    // key gives the spelling to use in a fault.
    if (const json* c = colourField(light, where, &key)) setup.colour = ReadColour(*c, where.Field(key));
    return setup;
}

CurveSetting readCurve(const std::string& name, const json& curve, const SceneLocation& where) {
    CurveSetting setting{name, {}, where};
    if (curve.is_array()) {
        // The short form: one list of knots, copied to each of the three channels.
        CurveHolder::Knots knots = ReadKnots(curve, where);
        for (auto& channel : setting.channels) channel = knots;
        return setting;
    }
    ExpectFields(curve, where, {"red", "green", "blue", "all"});
    // "all" must be applied before the single channels, so that they override it: with "all": A
    // and "red": B the channels are B, A, A. In the other order A would wipe out B.
    if (const json* all = OptionalField(curve, "all")) {
        CurveHolder::Knots knots = ReadKnots(*all, where.Field("all"));
        for (auto& channel : setting.channels) channel = knots;
    }
    const char* names[3] = {"red", "green", "blue"};
    // A channel that neither "all" nor its own name sets stays without knots.
    for (int c = 0; c < 3; ++c)
        if (const json* knots = OptionalField(curve, names[c]))
            setting.channels[c] = ReadKnots(*knots, where.Field(names[c]));
    return setting;
}

// Plug-ins hold plug-ins: the module's deepest tree has two levels (a root and its layers). A limit
// far beyond that keeps a hostile file from exhausting the stack, here and in every later walk of the
// tree.
constexpr int kMostPlugLevels = 32;

// Reads one plug-in and, through recursion, the ones below it. level is 1 for the scene's
// atmosphere and grows by one per nesting. Parameters and curves are collected by name with their
// places in the file, without asking whether the plug-in type has them.
PlugSetup readPlug(const json& plug, const SceneLocation& where, int level) {
    // The root sits in no slot, so "slot" is a legal name from level 2 on.
    const bool isSub = level > 1;
    if (isSub)
        ExpectFields(plug, where, {"type", "slot", "parameters", "curves", "subAtmospheres"});
    else
        ExpectFields(plug, where, {"type", "parameters", "curves", "subAtmospheres"});
    // Slot -1 means none given. The parent replaces it with a position in its array; for the root
    // it stays -1.
    PlugSetup setup{{}, -1, {}, {}, {}, where};
    const json& type = RequiredField(plug, "type", where, "the plug-in's type name, e.g. \"Volumetrics\"");
    if (!type.is_string()) where.Field("type").Fail("expected the plug-in's type name as a string");
    setup.type = type.get<std::string>();
    if (const json* slot = OptionalField(plug, "slot")) {
        double s = ReadNumber(*slot, where.Field("slot"));
        // Checked before the cast to int, with 1000 as the highest slot.
        if (s != std::floor(s) || s < 0 || s > 1000) where.Field("slot").Fail("expected a slot number from 0");
        setup.slot = static_cast<int>(s);
    }
    if (const json* params = OptionalField(plug, "parameters")) {
        SceneLocation at = where.Field("parameters");
        if (!params->is_object()) at.Fail("expected an object of parameter names and values");
        // Each value is stored as JSON, uninterpreted: its meaning depends on the plug-in, which
        // is not consulted here.
        for (const auto& item : params->items())
            setup.parameters.push_back({item.key(), item.value(), at.Field(item.key())});
    }
    if (const json* curves = OptionalField(plug, "curves")) {
        SceneLocation at = where.Field("curves");
        if (!curves->is_object()) at.Fail("expected an object of curve names and knots");
        for (const auto& item : curves->items())
            setup.curves.push_back(readCurve(item.key(), item.value(), at.Field(item.key())));
    }
    if (const json* subs = OptionalField(plug, "subAtmospheres")) {
        SceneLocation at = where.Field("subAtmospheres");
        if (!subs->is_array()) at.Fail("expected an array of sub-atmospheres [ { \"type\": ... }, ... ]");
        // Stops before the call that would enter level 33. An empty array at level 32 passes,
        // because it leads to no further call.
        if (!subs->empty() && level == kMostPlugLevels)
            at.Fail("sub-atmospheres nested " + std::to_string(kMostPlugLevels + 1) +
                    " levels deep; expected at most " + std::to_string(kMostPlugLevels) + " levels of plug-ins");
        for (std::size_t i = 0; i < subs->size(); ++i) {
            PlugSetup sub = readPlug((*subs)[i], at.Item(i), level + 1);
            // Without a slot of its own a sub-atmosphere takes its index: the third entry gets
            // slot 2.
            if (sub.slot < 0) sub.slot = static_cast<int>(i);
            setup.subAtmospheres.push_back(std::move(sub));
        }
    }
    return setup;
}

json parseJson(const std::string& text, const std::string& file) {
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        // The parser's own text names line and column ("parse error at line 3, column 5: ...").
        std::string message = e.what();
        // what() starts with the library's tag in square brackets; cutting at "parse error" drops
        // it and keeps the line and column. If the words are not found, the whole message is used.
        std::size_t at = message.find("parse error");
        throw SceneError(file + ": not valid JSON: " + (at == std::string::npos ? message : message.substr(at)));
    } catch (const json::exception& e) {
        // Catches the library's other errors, such as a number too large for a double. parse_error
        // derives from json::exception, so its handler has to stand first.
        throw SceneError(file + ": not valid JSON: " + e.what());
    }
}

}  // namespace

Scene ParseScene(const std::string& text, const std::string& file, const std::vector<SceneEdit>& edits) {
    // Name and text are held by shared pointers because plug-ins, curves and animated parameters
    // carry a SceneLocation in the returned Scene, which outlives this function.
    auto fileName = std::make_shared<const std::string>(file);
    // Lines are found in the text without its comments, so that a key in a comment is not taken.
    auto fileText = std::make_shared<const std::string>(BlankComments(text, file));
    // Works on the text before parsing, while keys and numbers still stand as written. The
    // comments must be blanked by then, as json::parse does not accept them by default.
    CheckKeysAndNumbers(*fileText, file);
    json root = parseJson(*fileText, file);
    // Edits change the parsed tree and not the text, so their paths travel with the root location,
    // from which the locations of all fields below are derived. They are applied before any field
    // is read, so edited values pass the same checks as those in the file.
    const auto editedPaths = std::make_shared<const std::vector<std::string>>(ApplySceneEdits(root, edits));
    const SceneLocation where = SceneLocation(fileName, fileText).WithEdits(editedPaths);
    ExpectFields(root, where, {"planet", "background", "camera", "sampling", "lights", "atmosphere", "animation"});

    Scene scene;
    scene.file = file;
    // The order of the sections matters from here on: the planet's radius is needed by the camera,
    // and the animation needs everything before it. The order in the file is free.
    if (const json* planet = OptionalField(root, "planet")) readPlanet(*planet, where.Field("planet"), scene);
    if (const json* background = OptionalField(root, "background"))
        scene.background = ReadColour(*background, where.Field("background"));
    // The camera is the one section a scene must have; the others are optional.
    readCamera(RequiredField(root, "camera", where,
                             "the camera { \"eye\", \"lookAt\", \"fieldOfView\", \"width\", \"height\" }"),
               where.Field("camera"), scene);
    if (const json* sampling = OptionalField(root, "sampling")) readSampling(*sampling, where.Field("sampling"), scene);
    if (const json* lights = OptionalField(root, "lights")) {
        SceneLocation at = where.Field("lights");
        if (!lights->is_array()) at.Fail("expected an array of lights");
        for (std::size_t i = 0; i < lights->size(); ++i) scene.lights.push_back(readLight((*lights)[i], at.Item(i)));
    }
    // The root of the plug-in tree counts as level 1, on which the nesting limit and the rule for
    // "slot" depend.
    if (const json* atmosphere = OptionalField(root, "atmosphere"))
        scene.atmosphere = readPlug(*atmosphere, where.Field("atmosphere"), 1);
    // Stays last: its tracks are checked against the lights, the atmosphere, the camera and the
    // planet read above.
    if (const json* animation = OptionalField(root, "animation"))
        scene.animation = ReadAnimation(*animation, where.Field("animation"), scene);
    return scene;
}

Scene LoadScene(const std::string& path, const std::vector<SceneEdit>& edits) {
    // Binary mode hands over the bytes as they are, without translating line ends on platforms
    // that do so.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SceneError(path + ": cannot open the scene file");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw SceneError(path + ": cannot read the scene file");
    // The path doubles as the file name that messages show.
    return ParseScene(text.str(), path, edits);
}
