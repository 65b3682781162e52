#pragma once
// Qt 2's component model: a component hands out interfaces by uuid and counts its references.
// A plug-in library exports "ucm_instantiate", which returns the component's QUnknownInterface.
#include <QUuid>
#include <cstdint>

// Result codes of queryInterface.
enum { QS_OK = 0 };

class QUnknownInterface {
public:
    // Sets *out to the interface asked for (adding one reference) or to null; 0 on success.
    virtual int32_t queryInterface(const QUuid &id, QUnknownInterface **out) = 0;
    // Returns the count before the increment.
    virtual int32_t addRef() = 0;
    // Returns the count after the decrement; the component destroys itself at 0.
    virtual int32_t release() = 0;

protected:
    ~QUnknownInterface() = default;
};

// {1d8518cd-e8f5-4366-99e8-879fd7e482de}
#define IID_QUnknown QUuid(0x1d8518cd, 0xe8f5, 0x4366, 0x99, 0xe8, 0x87, 0x9f, 0xd7, 0xe4, 0x82, 0xde)

// What a component library exports under this plain name.
typedef QUnknownInterface *(*UCM_INSTANTIATE_FN)();
