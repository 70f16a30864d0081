#include "lisdispense.h"

extern "C" {
int32_t LISD_CALL DoInitializeDLL(int32_t) { return 0; }
uint8_t LISD_CALL DoDestroyDLL(void) { return 1; }
int32_t LISD_CALL SampleSign(const char*, const char*, const char*, int32_t) { return -1; }
int32_t LISD_CALL SampleDispense(const char*) { return -1; }
int32_t LISD_CALL SampleDispenseCancel(const char*) { return -1; }
int32_t LISD_CALL SampleDispenseModify(void) { return -1; }
}
