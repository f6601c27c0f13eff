#pragma once

// The persist factory: turns a class id read from a persist stream into a new, empty object of that class.
// Every persistent class registers a creator for its id; the factory is created on first use.

#include "psStream.h"

#include <map>

namespace YOK
{

class IPersistFactory
{
  public:
    using Creator = IPersistent* (*)();
    using CreatorRC = RCPtr<IPersistentRC> (*)();

    virtual void RegisterCreatorFunc(unsigned int id, Creator creator) = 0;
    virtual void RegisterCreatorFunc(unsigned int id, CreatorRC creator) = 0;
    // Null for an id without a creator (the stream markers included).
    virtual IPersistent* CreateInstance(unsigned int id) = 0;
    virtual RCPtr<IPersistentRC> CreateInstanceRC(unsigned int id) = 0;
    virtual ~IPersistFactory() = default;
};

class CPersistFactory : public IPersistFactory
{
  public:
    // Holds the markers 'esca' and 'inva' in both maps, without creators.
    CPersistFactory();

    // The last registration of an id wins.
    void RegisterCreatorFunc(unsigned int id, Creator creator) override;
    void RegisterCreatorFunc(unsigned int id, CreatorRC creator) override;
    IPersistent* CreateInstance(unsigned int id) override;
    RCPtr<IPersistentRC> CreateInstanceRC(unsigned int id) override;

    bool HasCreator(unsigned int id) const;
    bool HasCreatorRC(unsigned int id) const;

  private:
    std::map<unsigned int, Creator> m_creators;
    std::map<unsigned int, CreatorRC> m_creatorsRC;
};

namespace Persist
{
// Created on the first call; the first call must happen on one thread.
CPersistFactory* GetFactory();
void Init();
// Deletes the factory; a later GetFactory starts afresh with no creators.
void Done();
} // namespace Persist

// Registers T (default-constructible) under its own id. Registration is an explicit call: static libraries
// drop unreferenced initialisers, so each class's registration is started from start-up code.
template <class T> class RegisterPersistentClass
{
  public:
    RegisterPersistentClass()
    {
        T sample;
        Persist::GetFactory()->RegisterCreatorFunc(sample.GetPersistID(), &RegisterPersistentClass::CreateInstance);
    }
    static IPersistent* CreateInstance() { return new T; }
};

} // namespace YOK
