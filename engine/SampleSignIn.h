#pragma once
// Signing a specimen in: the request fetch from the nurse station through the
// LIS web service, the flag tests, and the sign-in update of NRequestForm.

#include <cstdint>
#include <string>

namespace lis {

// Results of SampleSign.
inline constexpr std::int32_t kSignDone = 0;
inline constexpr std::int32_t kSignFailed = -1;
inline constexpr std::int32_t kSignNoRequest = 1;
inline constexpr std::int32_t kSignReceived = 2;
inline constexpr std::int32_t kSignDispensed = 3;
inline constexpr std::int32_t kSignAlreadySigned = 4;
inline constexpr std::int32_t kSignRefused = 5;

// Sick type numbers with a meaning of their own.
inline constexpr int kSickTypeUnknown = 0;
inline constexpr int kSickTypeExternal = -99;
inline constexpr const char* kExternalBusinessName = "外送";

// The LIS web service's address: parameter 20002 of module 1 (+ "/webservice/ilis.asmx"),
// else the first iURL of BSInterfaceUrl (+ the same path), else the configured
// default address unchanged. Writes the "WSDLLocation=" line. Never throws.
std::string GetLisServiceUrl();

// One call of RetrieveFromNurseStation under `sickTypeName`; true when the
// service answered with an empty text. Every failure is logged and gives false.
bool RetrieveRequestForSickType(const std::string& sickTypeName, const std::string& fieldName,
                                const std::string& fieldValue, const std::string& whereClause);

// Asks the LIS to fetch the request from the nurse station under the business
// name of `sickTypeNo` (0: try every sick type until the request arrives; -99:
// the external business). `sickTypeName` receives the name last used. Raises
// nothing: failures are written to the run log.
void RetrieveRequest(int sickTypeNo, const std::string& fieldName, const std::string& fieldValue,
                     const std::string& whereClause, std::string& sickTypeName);

// The whole sign-in of one specimen (texts UTF-8); the results above.
std::int32_t SampleSign(const std::string& serialNo, const std::string& operatorName,
                        const std::string& operTime, std::int32_t sickTypeNo);

}  // namespace lis
