#include "app/diagnostic_json.hpp"

#include "app/report_header.hpp"

namespace kestrune::app {

DiagnosticJson DiagnosticJsonStart(AppContext& context, const char* diagnostic, disc::Outcome outcome) {
  return DiagnosticJsonOpening(ReportHeaderOf(context), diagnostic, outcome);
}

void SaveDiagnosticJson(AppContext& context, const char* diagnostic, const DiagnosticJson& figures,
                        disc::Outcome outcome, const char* fileName, const std::string& label) {
  DiagnosticJson record = DiagnosticJsonStart(context, diagnostic, outcome);
  record.update(figures);
  SaveReport(context, fileName, JsonText(record), label);
}

}  // namespace kestrune::app
