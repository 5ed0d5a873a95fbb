/* The IM core library as the bridge target sees it: it takes calls and answers nothing; the
   target hands the bridge its answers and events itself. Payloads are malloc'd by the target. */
#include <stdint.h>
#include <stdlib.h>

typedef void (*sarn_callback)(int64_t id, int32_t status, const char *payload);

int32_t sarn_abi_version(void) { return 1; }
void sarn_call(int64_t id, const char *method, const char *arguments) {
    (void)id;
    (void)method;
    (void)arguments;
}
void sarn_free(const char *payload) { free((void *)payload); }
void sarn_set_callback(sarn_callback callback) { (void)callback; }
