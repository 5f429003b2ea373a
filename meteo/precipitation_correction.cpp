// PLACEHOLDER of the precipitation correction (see precipitation_correction.h).

#include "meteo/precipitation_correction.h"

#include "core/diagnostics_stream.h"

precicorrclass::precicorrclass(int& error, DiagnosticsStream* diagnosticsStream,
                               const std::vector<std::unique_ptr<meteointerpol>>* /*interpolators*/,
                               const std::vector<std::string>* /*names*/,
                               const SubmodelSettings& settings)
    : modelobject(diagnosticsStream, settings.controlFilePath, settings.modelObjectOptions()) {
  error = 0;
  moduleName = "precipitation_correction";
  try {
    openControlFile();
    findSection("[precipitation_correction]", true);
    readValue(correctionSwitch, "precipitation correction (0=no, 1=yes) ");
    if (!closeFile(controlFile)) {
      throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath);
    }
  } catch (int code) {
    error = code;
  } catch (...) {
    error = 103;
  }
}

void precicorrclass::deleteModule() { modelobject::deleteModule(); }
