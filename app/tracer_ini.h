#pragma once
// The tracer definitions of a run, read from the control-file section
// [substance_transport]:
//
//   [substance_transport]
//   2                 number of tracers (0: none; at most 9)
//   Chloride non_radioactive evaporating min_conc = 0 max_conc = 5 mg/l soilini = 0.1 ...
//   Tritium radioactive half_time = 4500 d non_evaporating min_conc = 0 ...
//
// One line per tracer: the name first (only its first three characters
// count), then in any order the keywords "radioactive" (with
// "half_time = <days> d") or "non_radioactive", "evaporating" or
// "non_evaporating", "min_conc = ", "max_conc = " (with an optional unit
// mg/l, g/l, kg/kg or Kg/Kg), "soilini = ", "gwini = ", "statcode = ",
// "gridcode = ", "path = ", "statext = " and "gridext = ".
//
// The object reads the definitions in its constructor and keeps the table
// until deleteModule; the count and the table it hands out stay valid until
// then.

#include <string>
#include <vector>

#include "core/model_object.h"
#include "core/tracer_definition.h"

inline constexpr const char* kTracerModuleName = "tracer_ini";

class tracer_ini_class : public modelobject {
 public:
  // Reads [substance_transport] from `controlFileName`. On success `error` is
  // 0 and `count` and `definitions` receive the tracer count and the table
  // (records 1..count; null when the count is below 1). On a failure `error`
  // holds the code (28 open, 17 section or count, 58 more than nine tracers,
  // 59 two names alike, 56 a tracer line, 11 close, 103 anything else) and
  // `count` and `definitions` are left as they were.
  // `runFiles`: the record of the files the run reads.
  tracer_ini_class(int& error, DiagnosticsStream* diagnostics, const std::string& controlFileName,
                   int& count, TracerDefinition*& definitions, RunFiles& runFiles,
                   const ModelObjectOptions& options = {});

  // Releases the table.
  void deleteModule() override;

  int tracerCount = 0;
  std::vector<TracerDefinition> tracerTable;  // records 0..tracerCount, record 0 empty

 private:
  void readDefinitions();
  // Fills record i from its control-file line; n is the count (for messages).
  void readTracerLine(int i, int n, const std::string& line);
};
