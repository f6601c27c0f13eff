/*
 * Tests the WMI emulation. A locator made by CBrixWbemLocator connects to the local CIMv2
 * namespace, and the services it returns list Win32_PNPEntity instances built from controllers
 * registered with the CBrixInputDevices singleton. The fixture connects in SetUp and records each
 * pad it connects, so TearDown can lose those pads before it releases services and locator. The
 * tests check which pads an enumerator yields and in what batches, which property calls fail, and
 * that Release brings each object to zero.
 */
#include "COM/WMI/CBrixInputDevices.h"
#include "COM/WMI/CBrixWbemLocator.h"

#include <objbase.h>
#include <wbemidl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace WMITests
{
std::shared_ptr<CBrixController> MakePad(uint64_t vendor, uint64_t product, bool listed = true)
{
    return std::make_shared<CBrixController>(BrixControllerDescription{vendor, product, listed});
}

// Connects the locator to root\cimv2 and keeps the services for the test.
class WMIFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        locator = static_cast<IWbemLocator*>(CBrixWbemLocator::Create(IID_IWbemLocator));
        ASSERT_EQ(locator->ConnectServer(const_cast<BSTR>(u"ROOT\\CIMV2"), nullptr, nullptr, nullptr, 0,
                                         nullptr, nullptr, &services),
                  WBEM_S_NO_ERROR);
    }
    void TearDown() override
    {
        // Pads live in the process-wide CBrixInputDevices singleton, so each one a test connects
        // has to be lost here; otherwise the next fixture test would count it, and its exact-count
        // checks would fail.
        for (auto& pad : pads)
            CBrixInputDevices::Get().Lose(pad);
        services->Release();
        locator->Release();
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void; when creation fails, callers get a null enumerator and check for it.
    IEnumWbemClassObject* Enumerate()
    {
        IEnumWbemClassObject* enumerator = nullptr;
        EXPECT_EQ(services->CreateInstanceEnum(const_cast<BSTR>(u"Win32_PNPEntity"), 0, nullptr, &enumerator),
                  WBEM_S_NO_ERROR);
        return enumerator;
    }

    void Connect(const std::shared_ptr<CBrixController>& pad)
    {
        pads.push_back(pad);
        CBrixInputDevices::Get().Connect(pad);
    }

    // Checks that the property comes back as a CIM string held in a BSTR, then copies it out
    // before freeing the variant's string; a null string reads as empty.
    static std::u16string DeviceID(IWbemClassObject* object)
    {
        VARIANT value{};
        CIMTYPE type = 0;
        EXPECT_EQ(object->Get(u"DeviceID", 0, &value, &type, nullptr), WBEM_S_NO_ERROR);
        EXPECT_EQ(type, CIM_STRING);
        EXPECT_EQ(value.vt, VT_BSTR);
        std::u16string text = value.bstrVal != nullptr ? value.bstrVal : u"";
        std::free(value.bstrVal);
        return text;
    }

    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    std::vector<std::shared_ptr<CBrixController>> pads;
};

// Namespace matching ignores case and allows the local-machine prefix \\.; a remote server, a bare
// machine path, another namespace and an empty string each fail with the code listed beside them.
TEST(WMILocator, ConnectServerAcceptsOnlyTheLocalCIMv2Namespace)
{
    auto* locator = static_cast<IWbemLocator*>(CBrixWbemLocator::Create(IID_IUnknown));
    struct Case
    {
        const char16_t* resource;
        HRESULT expected;
    } cases[] = {
        {u"root\\cimv2", WBEM_S_NO_ERROR},
        {u"ROOT\\CIMV2", WBEM_S_NO_ERROR},
        {u"\\\\.\\root\\cimv2", WBEM_S_NO_ERROR},
        {u"\\\\SERVER\\root\\cimv2", HRESULT(0x80041015)},
        {u"\\\\.", HRESULT(0x80041008)},
        {u"root\\default", HRESULT(0x8004100E)},
        {u"", HRESULT(0x8004100E)},
    };
    for (const Case& c : cases)
    {
        // Starts as a non-null sentinel so the next check proves that a failing call writes null,
        // not just leaves the out value alone.
        IWbemServices* services = reinterpret_cast<IWbemServices*>(1);
        EXPECT_EQ(locator->ConnectServer(const_cast<BSTR>(c.resource), nullptr, nullptr, nullptr, 0, nullptr,
                                         nullptr, &services),
                  c.expected)
            << std::string(c.resource, c.resource + std::char_traits<char16_t>::length(c.resource));
        EXPECT_EQ(services != nullptr, c.expected == WBEM_S_NO_ERROR);
        if (services != nullptr)
        {
            // The services from each successful connection hold a single reference.
            EXPECT_EQ(services->Release(), 0u);
        }
    }
    // A non-null context makes even an accepted namespace fail, and the out pointer is cleared
    // again.
    IWbemServices* services = reinterpret_cast<IWbemServices*>(1);
    EXPECT_EQ(locator->ConnectServer(const_cast<BSTR>(u"root\\cimv2"), nullptr, nullptr, nullptr, 0, nullptr,
                                     reinterpret_cast<IWbemContext*>(8), &services),
              WBEM_E_FAILED);
    EXPECT_EQ(services, nullptr);
    EXPECT_EQ(locator->Release(), 0u);
}

TEST_F(WMIFixture, TwoPadsComeInOneNextWithANullAfterThem)
{
    Connect(MakePad(0x45E, 0x28E));
    Connect(MakePad(0x54C, 0x5C4));
    IEnumWbemClassObject* enumerator = Enumerate();
    ASSERT_NE(enumerator, nullptr);

    IWbemClassObject* objects[10];
    // The non-null sentinel lets the check on objects[2] prove that the slot after the last
    // returned object is set to null.
    std::fill(std::begin(objects), std::end(objects), reinterpret_cast<IWbemClassObject*>(1));
    ULONG returned = 99;
    EXPECT_EQ(enumerator->Next(WBEM_INFINITE, 10, objects, &returned), WBEM_S_FALSE);
    ASSERT_EQ(returned, 2u);
    EXPECT_EQ(objects[2], nullptr);
    // The vendor and product appear as lower-case hex padded to four digits: 0x45E becomes 045e
    // and 0x28E becomes 028e, followed by IG_00.
    EXPECT_EQ(DeviceID(objects[0]), u"VID_045e&PID_028e&IG_00");
    EXPECT_EQ(DeviceID(objects[1]), u"VID_054c&PID_05c4&IG_00");

    VARIANT value{};
    // Only DeviceID is exposed, and names are matched case-sensitively, so Name and deviceid both
    // fail and leave the variant empty; Put is refused too.
    EXPECT_EQ(objects[0]->Get(u"Name", 0, &value, nullptr, nullptr), WBEM_E_NOT_FOUND);
    EXPECT_EQ(objects[0]->Get(u"deviceid", 0, &value, nullptr, nullptr), WBEM_E_NOT_FOUND);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(objects[0]->Put(u"DeviceID", 0, &value, CIM_STRING), WBEM_E_FAILED);
    EXPECT_EQ(objects[0]->Release(), 0u);
    EXPECT_EQ(objects[1]->Release(), 0u);

    // Each controller comes once; the next call finds nothing.
    EXPECT_EQ(enumerator->Next(0, 10, objects, &returned), WBEM_S_FALSE);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(enumerator->Next(0, 0, objects, &returned), WBEM_S_FALSE);
    EXPECT_EQ(enumerator->Reset(), WBEM_E_FAILED);
    EXPECT_EQ(enumerator->Release(), 0u);
}

TEST_F(WMIFixture, LaterPadsComeLaterAndUnlistedOrLostOnesNever)
{
    Connect(std::make_shared<CBrixController>()); // no description
    Connect(MakePad(1, 2, false));                 // not listed
    IEnumWbemClassObject* enumerator = Enumerate();
    const auto lost = MakePad(3, 4);
    Connect(lost);
    Connect(MakePad(0x1234, 0x5678));
    // The pad is lost after it is connected but before the first Next, so it never appears.
    CBrixInputDevices::Get().Lose(lost);

    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    EXPECT_EQ(enumerator->Next(0, 1, &object, &returned), WBEM_S_NO_ERROR);
    ASSERT_EQ(returned, 1u);
    EXPECT_EQ(DeviceID(object), u"VID_1234&PID_5678&IG_00");
    object->Release();
    EXPECT_EQ(enumerator->Next(0, 1, &object, &returned), WBEM_S_FALSE);
    EXPECT_EQ(object, nullptr);

    // A pad connected after the enumerator ran dry is still delivered; 0xABCDE keeps all five hex
    // digits and 7 is padded to 0007.
    Connect(MakePad(0xABCDE, 7));
    EXPECT_EQ(enumerator->Next(0, 1, &object, &returned), WBEM_S_NO_ERROR);
    EXPECT_EQ(DeviceID(object), u"VID_abcde&PID_0007&IG_00");
    object->Release();
    enumerator->Release();
}

// Class names are matched exactly, so Win32_PnPEntity fails and clears the out pointer. ExecQuery
// is refused even for the supported class, and QueryInterface for IWbemServices returns
// E_NOINTERFACE.
TEST_F(WMIFixture, OnlyWin32PNPEntityCanBeEnumerated)
{
    IEnumWbemClassObject* enumerator = reinterpret_cast<IEnumWbemClassObject*>(1);
    EXPECT_EQ(services->CreateInstanceEnum(const_cast<BSTR>(u"Win32_PnPEntity"), 0, nullptr, &enumerator),
              WBEM_E_FAILED);
    EXPECT_EQ(enumerator, nullptr);
    EXPECT_EQ(services->ExecQuery(const_cast<BSTR>(u"WQL"), const_cast<BSTR>(u"SELECT * FROM Win32_PNPEntity"), 0,
                                  nullptr, &enumerator),
              WBEM_E_FAILED);
    void* out = nullptr;
    EXPECT_EQ(services->QueryInterface(IID_IWbemServices, &out), E_NOINTERFACE);
}
} // namespace WMITests
