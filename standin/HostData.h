#pragma once
// What the stand-in host keeps of each parameter and plug-in object for itself: the counters and
// observers through which tests and the reference host watch the plug-ins. Plug-ins never see
// it; they build on host/ alone.
#include <cstdint>
#include <functional>
#include <vector>
#include "host/FunContext.h"
#include "host/Param.h"
#include "host/ParamObj.h"
#include "host/ZarnApi.h"

struct ZARN_API ParamHostData {
    // Every Get* counts one evaluation.
    std::uint64_t evaluations = 0;

    // Observers of changes, called by the parameter's NotifyUIObserversOfChange.
    using Observer = std::function<void(Param* param, int what, int index)>;
    void AddObserver(Observer observer);
    std::vector<Observer> observers;
    std::uint64_t changeNotifications = 0;
    FunContext* lastSetContext = nullptr;  // the context of the last Set

    static ParamHostData& Of(Param& param) { return *param.hostData; }
    static const ParamHostData& Of(const Param& param) { return *param.hostData; }
};

struct ZARN_API ObjectHostData {
    // Calls of the base Update.
    std::int64_t baseUpdateCalls = 0;
    int lastBaseUpdateIndex = 0;
    FunContext* lastBaseUpdateContext = nullptr;

    // What the plug-in announced through NotifyUIObserversOfChange, in order.
    struct Notification {
        int what;
        int index;
    };
    std::vector<Notification> notifications;
    // Called by NotifyUIObserversOfChange after it has recorded the notification.
    using UIObserver = std::function<void(ParamObj* object, int what, int index)>;
    std::vector<UIObserver> uiObservers;

    static ObjectHostData& Of(ParamObj& object) { return *object.hostData; }
    static const ObjectHostData& Of(const ParamObj& object) { return *object.hostData; }
};

inline ParamHostData& HostData(Param& param) { return ParamHostData::Of(param); }
inline const ParamHostData& HostData(const Param& param) { return ParamHostData::Of(param); }
inline ObjectHostData& HostData(ParamObj& object) { return ObjectHostData::Of(object); }
inline const ObjectHostData& HostData(const ParamObj& object) { return ObjectHostData::Of(object); }
