#pragma once
// Form-control binding of a parsed page (html_forms.cpp).
#include "edr_doc.h"
#include "engine.h"

// Gives every form element its form record and every control its widget; elements bound by an
// earlier call are left as they are. 0 or the first failure.
int HtmlParser_bindForms(Engine_Context *ctx, Edr_Doc *doc);
