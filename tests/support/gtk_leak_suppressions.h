// GTK, fontconfig and WebKit keep allocations for the life of the process
// that the leak checker would report; they are not ours. Include this in
// exactly one source of each test program that opens a window.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3\nleak:libgdk-3\nleak:libwebkit2gtk\nleak:libjavascriptcoregtk\nleak:libfontconfig\n"
         "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libpango\nleak:libcairo\nleak:libharfbuzz\n"
         "leak:libatk\nleak:libsoup\nleak:libEGL\nleak:libGLX\nleak:libX11\nleak:libepoxy\nleak:libdbus-1\n";
}
