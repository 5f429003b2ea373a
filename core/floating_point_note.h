#pragma once
// A raised floating-point-error flag seen inside a parallel cell loop. The
// loop's body must not write diagnostics; each row keeps the first place at
// which its cells saw the flag, and after the loop the notes are reported
// in row order (teilmodellklasse::reportFloatingPointNotes).

#include <csignal>

struct FloatingPointNote {
  bool seen = false;
  // The place and values passed on to teilmodellklasse::reportFloatingPointError.
  int i1 = 0, i2 = 0, i3 = 0, i4 = 0;
  double a1 = 0.0, a2 = 0.0, a3 = 0.0, a4 = 0.0, a5 = 0.0;

  // Keeps the place when `flag` is raised (1) and no place is kept yet.
  void noteIfRaised(const volatile std::sig_atomic_t& flag, int n1, int n2, int n3, int n4,
                    double v1, double v2, double v3, double v4, double v5) {
    if (flag != 1 || seen) return;
    *this = FloatingPointNote{true, n1, n2, n3, n4, v1, v2, v3, v4, v5};
  }
};
