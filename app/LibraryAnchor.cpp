// The shared library App is made of the app_core and app_ui archives; this file only gives it a source of its own.
namespace strivora { int libraryAnchor() { return 0; } }
