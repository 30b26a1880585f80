#pragma once
// A pass of the preview rendered in a child process of its own. A render cannot always be stopped
// from within: one pixel of a legal but extreme scene (a shell of 1e58 m marched in steps of
// metres) may never end, and neither may a costly expression. The child is killed instead, at
// once, whatever it is doing, and the server keeps its state: the child renders a copy of it.
#include <atomic>
#include <functional>
#include <string>

#include "refhost/render/Renderer.h"

// A RenderWatch in memory shared with the children, which update it as they render.
class SharedRenderWatch {
public:
    SharedRenderWatch();
    ~SharedRenderWatch();
    SharedRenderWatch(const SharedRenderWatch&) = delete;
    SharedRenderWatch& operator=(const SharedRenderWatch&) = delete;

    RenderWatch& operator*() const { return *watch; }
    RenderWatch* operator->() const { return watch; }

private:
    RenderWatch* watch;
};

enum class ChildOutcome { Finished, Failed, Abandoned };

// Whether passes render in a child process that can be killed. Not in a build under a sanitizer:
// its allocator is not safe across fork in a process with other threads (a child can wait for
// ever on a lock another thread held). There the pass renders on the calling thread instead,
// and an edit ends it at its next pixel only.
bool RendersCanBeKilled();

// What a render hands its caller: each finished part of its work (a pass's image), in order.
using PartSender = std::function<void(const std::string& part)>;

// Runs render in a child process and hands each part it sends to received as soon as it has come
// whole, while the child goes on. The child is killed as soon as abandon is set;
// ChildOutcome::Abandoned then. On failure *failure is the message of what it threw (empty when it
// ended without saying), and the parts received before it stand.
ChildOutcome RenderInChild(const std::function<void(const PartSender&)>& render, const std::atomic<bool>& abandon,
                           const PartSender& received, std::string* failure);
