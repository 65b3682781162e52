#pragma once
// Pages drawn through the real road: the font engine reads the built font folder, the render
// state lives for the test, and no stand-in style source or font layer is left in place. Base is
// the fixture the pages are parsed with (HtmlLayoutTest or one built on it).
#include "html_fixture.h"

#include "displaylist.h"
#include "font.h"
#include "layout.h"

template <class Base>
class EngineDrawTest : public Base {
protected:
    void beforeInit() override
    {
        Base::beforeInit();
        ASSERT_EQ(Font_installEngineModule(this->ctx), 0);
        this->fontFolder = u"file://root" + Base::u(LAYOUT_TEST_FONT_FOLDER) + u"/";
    }
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_NE(this->ctx->fontEngine, nullptr) << "the font folder is built with the engine";
        ASSERT_EQ(Render_createState(this->ctx), 0);
        Layout_setFontOps(nullptr);
    }
    void TearDown() override
    {
        for (Edr_Doc *d : this->pages)
            Engine_releaseDocument(d);
        this->pages.clear();
        Edr_Module_setReflowMode(this->ctx, nullptr, 0, nullptr);
        Render_destroyState(this->ctx);
        Base::TearDown();
    }
};
