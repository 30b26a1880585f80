#pragma once
#include <string>
#include <vector>
#include "host/CurveHolder.h"
#include "host/FunContext.h"
#include "host/Param.h"
#include "host/Plugged.h"
#include "host/ZarnApi.h"

struct ObjectHostData;

// A plug-in object with host parameters, colour curves and sub-plug slots. The object owns its
// parameters and curves. What is plugged into the slots belongs to the host's sub-plug mechanism,
// which this base class is: SetSubPlug takes ownership (deleting what it replaces) and the
// destructor deletes whatever is still plugged; a plug-in's own lists only refer to them.
// Threads: an object, its parameters and its sub-plugs serve one thread at a time (a read counts
// its evaluation in the host's record of the parameter, without a lock, and the plug-ins keep
// per-ray state in their members); a host that renders on several threads gives each thread its
// own Clone, and may hand an object from one thread to another between calls. Different objects,
// clones of one original included, may run on different threads at once, also while the original
// is edited: what clones share behind the scenes (a fog's shadow map of the frame) they share
// safely, and an edit or animation step of one of them ends its sharing. Clone itself only reads
// the original (nothing else may call the original meanwhile), and the factory registry it goes
// through is locked.
class ZARN_API ParamObj : public Plugged {
public:
    ParamObj();
    ~ParamObj() override;
    // Copies would release the same parameters, curves and plugs twice; Clone makes a new object.
    ParamObj(const ParamObj&) = delete;
    ParamObj& operator=(const ParamObj&) = delete;

    // Clone through the factory registered for UniqueID(), with parameter values, functions,
    // curves and sub-plugs (cloned in turn) copied; the clone's Update(-1) then refreshes it.
    Plugged* Clone(int a, int b) override;

    virtual void Update(int index, FunContext* ctx);
    virtual void AnimationStart();
    virtual void AnimationUpdate();
    virtual void AnimationEnd();
    virtual void CreateDefaultParameter(int index);
    virtual void SetSubPlug(int slot, Plugged* plug);
    virtual SPWidgetType SubPlugWidgetType(int slot);
    virtual void SubPlugType(int slot, std::vector<OTYPEFamilyPair>& list);
    virtual int SubPlugCreate(int slot);
    virtual int GetAdditionalOptions(std::vector<std::string>& options);
    virtual void OnAdditionalOptionsSel(int option);
    virtual bool UseAlternateSubPlugScheme();
    virtual int GetSubPlugInfo(int slot, std::string* info);
    virtual void HandleDependsOnMessage(int message, void* data);
    virtual void HandleDependedOnByMessage(int message, void* data);
    virtual int ParamVersion();
    virtual int OldVersionParamLoad(int version, ZarnInputStream& in);
    virtual int OldVersionNumParams(int version);
    virtual int ParamVersionConvert(int version, int index);
    virtual void ParamPostLoad();
    virtual int SubPlugVersion();
    virtual int OldVersionNumSubPlug(int version);
    virtual int GradientVersion();
    virtual int OldVersionNumGradients(int version);
    virtual void RenderPrepare(FunContext* ctx);
    virtual void RenderEnd(FunContext* ctx);
    virtual bool ShowSubPlugsBtn();

    // Parameter list: AllocParams sizes it (entries null), the plug-in stores each at its index.
    void AllocParams(int count);
    int NumParams() const { return static_cast<int>(params.size()); }
    Param* FindParam(const std::string& name, int group = -2) const;  // -2: any group

    // Sub-plug slots: AllocSubPlugs sizes them, all empty, names empty. SetSubPlug refuses a slot
    // outside them (the caller keeps the plug); a plug already in another slot of this object
    // moves.
    void AllocSubPlugs(int count);
    int NumSubPlugs() const { return static_cast<int>(subPlugs.size()); }

    // Tells the host's editor that the plug-in changed something of its own (what) about the
    // parameter at index.
    void NotifyUIObserversOfChange(int what, int index);

    std::vector<Param*> params;
    std::vector<CurveHolder*> gradients;
    std::vector<std::string> parameterGroups;
    std::vector<Plugged*> subPlugs;
    std::vector<std::string> subPlugNames;

private:
    friend struct ObjectHostData;
    ObjectHostData* hostData;  // what the host keeps of the object for itself
};
