#pragma once
// The date and time the programs were built, as the banner and the
// sub-models' set-up entries give them ("compiled at Jan  1 2025, 12:00:00").
// halvovzo and halvovcz give the time of the build they came from: their
// stamp is written again whenever one of the libraries they are built from
// or their own source changed (app/CMakeLists.txt). Every other file compiles
// to the same object in every build, so that a compiler cache can reuse it.

// The build's date ("Mmm dd yyyy", the day padded with a blank as the
// compiler's __DATE__) and time ("hh:mm:ss").
const char* buildDate();
const char* buildTime();
