/* Compiles the public header as strict C99 and checks the record layouts. */
#include "aacout.h"

#include <stddef.h>

/* A false condition gives the array type a size of -1, which stops the compile; C99 has no static
   assertion of its own. */
#define AACOUT_CHECK(name, cond) typedef char name[(cond) ? 1 : -1]
AACOUT_CHECK(settings_size, sizeof(AacSettings) == 32);
AACOUT_CHECK(settings_last, offsetof(AacSettings, heAacType) == 28);
AACOUT_CHECK(stream_info_size, sizeof(AacStreamInfo) == 48);
AACOUT_CHECK(frame_info_size, sizeof(AacFrameInfo) == 16);
/* Counting in pointer sizes lets these offsets hold on 32-bit and 64-bit targets. */
AACOUT_CHECK(request_is_member_2, offsetof(bufstream, request) == 1 * sizeof(void*));
AACOUT_CHECK(confirm_is_member_3, offsetof(bufstream, confirm) == 2 * sizeof(void*));
AACOUT_CHECK(auxinfo_is_member_6, offsetof(bufstream, auxinfo) == 5 * sizeof(void*));

int aacout_header_c99_probe(void) {
    return AAC_CHECK_FIX | AAC_CHECK_ALL | AAC_CHECK_SKIP_VIDEO;
}
