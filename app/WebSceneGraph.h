#pragma once
// How the web views are composed. They draw through Qt Quick's scene graph,
// by default on OpenGL. Where the only OpenGL is a software rasteriser
// (Mesa's llvmpipe on a virtual screen or in a virtual machine), that costs
// a GL swap chain, textures and compiled shaders for every window holding a
// shown web view (about 25 MiB, kept once the first page was shown) and
// shows translucent windows black where no compositor runs; the software
// scene graph draws the same pages with the processor alone.
// Thread: the main thread, before the first web view is made.

#include <QByteArray>

// True for an OpenGL renderer name (GL_RENDERER) of a software rasteriser,
// and for none at all.
bool IsSoftwareRasteriser(const QByteArray &glRenderer);

// Chooses the software scene graph when the platform's OpenGL is a software
// rasteriser, unless QT_QUICK_BACKEND names a scene graph already. Logs the
// choice. Needs the application object.
void ChooseWebSceneGraph();
