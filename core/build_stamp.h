#pragma once
// The date and time the programs were built, as the banner and the
// sub-models' set-up entries give them ("compiled at Jan  1 2025, 12:00:00").
// They come from one small source file, so that every other file compiles to
// the same object in every build and a compiler cache can reuse it.

// The build's date ("Mmm dd yyyy") and time ("hh:mm:ss").
const char* buildDate();
const char* buildTime();
