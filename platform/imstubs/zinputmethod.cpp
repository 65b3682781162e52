/*
 * Forwards interface queries and reference counts to the owning factory; without one, queries fail
 * and the counts are constants.
 */
#include "zinputmethod.h"

int32_t ZKbInterfaceHelper::queryInterface(const QUuid &id, QUnknownInterface **out)
{
    if (m_factory)
        return m_factory->queryInterface(id, out);
    if (out)
        *out = nullptr;
    return ZIM_E_NOINTERFACE;
}

int32_t ZKbInterfaceHelper::addRef() { return m_factory ? m_factory->addRef() : 1; }

int32_t ZKbInterfaceHelper::release() { return m_factory ? m_factory->release() : 0; }
