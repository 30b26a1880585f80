#pragma once
// vq_render --serve: the scene's live preview in the browser, until the process is interrupted.
#include "loader/ModuleSet.h"
#include "refhost/app/Options.h"
#include "refhost/serve/ServeSession.h"

// Reads the scene with the command line's edits, builds its plug-ins, renders and serves the page
// on 127.0.0.1:options.port; returns the exit status once SIGINT or SIGTERM stops it.
// Throws SceneError for a bad scene, std::runtime_error when the port cannot be had.
int ServeScene(const Options& options, const vqload::ModuleSet& modules, const SceneAdjustment& adjust);
