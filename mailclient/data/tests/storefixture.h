#pragma once
// A fresh mail store per test: sandboxed data root, an open database with the four tables.
#include "dbstore.h"
#include "dirutility.h"
#include "kelvodb.h"
#include "sandbox.h"

#include <cstring>

class StoreTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, DB_Open(nullptr, DB_FLAG_MT));
        ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
        ASSERT_EQ(0, EMAIL_DB_createTables());
    }
    void TearDown() override { DB_Close(); }

    static EMAIL_STRUCT_ACCOUNTINFO_S account(const QString &name, u16 type)
    {
        EMAIL_STRUCT_ACCOUNTINFO_S a;
        EMAIL_ACCOUNT_initAccountInfo(a);
        EMAIL_UnicodeUtility::toUnicode(a.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, name);
        a.head.ReceiveServerType = type;
        return a;
    }
    static QString name(const u16 *s)
    {
        QString out;
        EMAIL_UnicodeUtility::toString(out, s);
        return out;
    }
};
