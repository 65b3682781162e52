#pragma once
// Interface text: measured, wrapped and drawn through the host's text service.
#include "ui_widget.h"

int UiText_measure(const char16_t *text, int pixelSize, int *width, int *height);
// The size of the text broken into lines no wider than maxWidth; nonzero when it cannot be measured.
int UiText_measureWrapped(const char16_t *text, int pixelSize, int maxWidth, int *width, int *height);
void UiText_draw(UiCanvas *c, const char16_t *text, int pixelSize, uint32_t rgb, int x, int y);
// Centred on x, top at y.
void UiText_drawCentred(UiCanvas *c, const char16_t *text, int pixelSize, uint32_t rgb, int x, int y);
