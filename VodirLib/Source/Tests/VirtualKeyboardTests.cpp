#include "Input/CVodirVirtualKeyboard.h"
#include "UserInterface/CVodirUIView.h"
#include "Window/CVodirTextView.h"
#include "Window/CVodirView.h"
#include "Window/CVodirWindow.h"

#include "NRunLoop.h"
#include "UApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace VirtualKeyboardTests
{
// A key window with a key input view; the test thread is the main thread.
class VirtualKeyboardTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        mWindow = std::make_unique<CVodirWindow>(NRectangleT<float>(0, 0, 1024, 768), 0);
        mWindow->Select();
        mView = std::make_shared<CVodirUIView>(NRectangleT<float>(0, 0, 1024, 768));
        mWindow->SetRootView(new CVodirView(mView));
    }
    void TearDown() override
    {
        CVodirVirtualKeyboard::Get()->Hide(false);
        NRunLoop::GetMain()->Run(0.0);
        mWindow.reset();
        mView.reset();
        UApplication::HideKeyboard(false);
    }

    std::unique_ptr<CVodirWindow> mWindow;
    std::shared_ptr<CVodirUIView> mView;
};
} // namespace VirtualKeyboardTests

using VirtualKeyboardTests::VirtualKeyboardTest;

TEST_F(VirtualKeyboardTest, ShowAfterADelayedHideKeepsTheKeyboardUp)
{
    CVodirVirtualKeyboard* keyboard = CVodirVirtualKeyboard::Get();
    keyboard->SetText("hello");
    keyboard->SetOptions(CVodirVirtualKeyboard::kOptionAlwaysUpper);
    keyboard->Show(1);
    EXPECT_TRUE(mView->alwaysUseUpperCase);
    EXPECT_FALSE(keyboard->IsVisible()); // only after the first poll
    keyboard->Hide(true);
    keyboard->Show(1);
    NRunLoop::GetMain()->Run(0.3);
    EXPECT_EQ(keyboard->GetType(), 1);
    EXPECT_TRUE(keyboard->IsPolling());
    ASSERT_NE(mView->GetTextInputField(), nullptr);
    EXPECT_TRUE(mView->GetTextInputField()->IsFirstResponder());
    EXPECT_TRUE(keyboard->IsVisible());
    EXPECT_EQ(keyboard->GetText(), "hello"); // hiding keeps the text

    keyboard->Show(4);
    EXPECT_EQ(mView->GetTextInputField()->keyboardType, 3);
    keyboard->Hide(false);
    EXPECT_FALSE(keyboard->IsVisible());
    EXPECT_FALSE(keyboard->IsPolling());
    EXPECT_EQ(keyboard->GetText(), "hello");
}

TEST_F(VirtualKeyboardTest, HideOnAGameThreadDuringFinishHidingReturns)
{
    CVodirVirtualKeyboard* keyboard = CVodirVirtualKeyboard::Get();
    keyboard->Show(1);
    keyboard->Hide(true);
    std::atomic<bool> done{false};
    std::thread game(
        [&]
        {
            for (int i = 0; i < 20; ++i)
                keyboard->Hide(false);
            done = true;
        });
    for (int i = 0; i < 400 && !done.load(); ++i)
        NRunLoop::GetMain()->Run(0.005);
    game.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(keyboard->GetType(), 0);
}
