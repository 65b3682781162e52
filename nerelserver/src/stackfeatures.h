#pragma once
/* The stack's feature questions: switches of the flex word, fixed answers and feature files. */
#include <stdint.h>

enum { FLEX_SERVER_WORD = 61 };

void device_Set_FlexNumber(uint32_t word);
int device_Post_FlexNumber(uint32_t word);

int device_Feature_SAR(void);
int device_Feature_UAProf(void);
int device_Feature_EncodingVersion(void);
int device_Feature_ConfirmedPush(void);
int device_Feature_WtpOptionTPI(void);
int device_if_overwrite_session(void);

int device_Feature_WTLS(void);
int device_Feature_ProfileDiff(void);
int device_Feature_TryOnlyIP1(void);
int device_Feature_WtpHoldOnAck(void);
int device_Feature_FaRangeCheck(void);
int device_Feature_WtlsRootCertWarning(void);
int device_Feature_SmSkipCheck(void);
int device_Feature_StrictHeaderValue(void);
int DRM_GetCurrentLanguage(void);
int device_ExtraHeaderLength(uint16_t *length);

uint8_t device_Get_FeatureAvailable(int featureId);
int device_Get_FeatureValue(int featureId, uint32_t *value);
int device_Get_MmsSizeLimit(uint32_t *value);
/* The UAProf URL text, allocated with the stack allocator; the caller frees it. 1 or 0. */
int device_Get_UAProfUrl(char **text);
