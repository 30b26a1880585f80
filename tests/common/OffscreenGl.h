#pragma once
// A current desktop OpenGL context without a window, for tests of the preview hooks: Mesa's
// surfaceless platform when it is there, else a small pbuffer on the default display. When none
// can be had, ready is false and why says what was missing (tests skip with it).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <string>

class OffscreenGl {
public:
    OffscreenGl() {
        if (!openDisplay()) return;
        if (!eglBindAPI(EGL_OPENGL_API)) {
            why = "EGL cannot bind desktop OpenGL";
            return;
        }
        if (!chooseConfig()) return;
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        if (context == EGL_NO_CONTEXT) {
            why = "eglCreateContext failed";
            return;
        }
        if (!makeCurrent()) return;
        ready = true;
    }
    ~OffscreenGl() {
        if (display == EGL_NO_DISPLAY) return;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        // The display stays initialised: terminating it unloads Mesa's driver, whose remaining
        // allocations the leak checker would then report as ours.
    }

    bool ready = false;
    std::string why;

private:
    bool openDisplay() {
        const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        const std::string clientExtensions = extensions ? extensions : "";
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay && clientExtensions.find("EGL_MESA_platform_surfaceless") != std::string::npos) {
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            surfaceless = display != EGL_NO_DISPLAY;
        }
        if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display == EGL_NO_DISPLAY) {
            why = "no EGL display (neither Mesa surfaceless nor a default one)";
            return false;
        }
        if (!eglInitialize(display, nullptr, nullptr)) {
            why = "eglInitialize failed";
            display = EGL_NO_DISPLAY;
            return false;
        }
        return true;
    }

    bool chooseConfig() {
        const EGLint attributes[] = {EGL_SURFACE_TYPE, surfaceless ? 0 : EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) {
            why = "no EGL configuration for desktop OpenGL";
            return false;
        }
        return true;
    }

    bool makeCurrent() {
        if (!surfaceless) {
            const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
            surface = eglCreatePbufferSurface(display, config, size);
            if (surface == EGL_NO_SURFACE) {
                why = "eglCreatePbufferSurface failed";
                return false;
            }
        }
        if (!eglMakeCurrent(display, surface, surface, context)) {
            why = "eglMakeCurrent failed";
            return false;
        }
        return true;
    }

    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    bool surfaceless = false;
};
