// The picture session: what each change tells its readers, in which order,
// and that the main window writes its picture, factor, method and results
// there and nowhere else.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>
#include <vector>

#include "support/UiTestSupport.h"
#include "ui/PictureSession.h"

namespace {

// Every signal of `session`, by name, in the order sent.
struct Recorder {
    std::vector<std::string> heard;
    // Declared after heard, so it is destroyed first and no signal can reach a vector that is
    // already gone.
    QObject listener;  // the connections end with the recorder
    explicit Recorder(PictureSession& session) {
        QObject::connect(&session, &PictureSession::PictureChanged, &listener, [this] { heard.push_back("picture"); });
        QObject::connect(&session, &PictureSession::FactorChanged, &listener, [this] { heard.push_back("factor"); });
        QObject::connect(&session, &PictureSession::MethodChanged, &listener, [this] { heard.push_back("method"); });
        QObject::connect(&session, &PictureSession::ResultsChanged, &listener, [this] { heard.push_back("results"); });
    }
    // Leaves the list empty, so each check sees only the signals sent since the previous Take.
    std::vector<std::string> Take() { return std::exchange(heard, {}); }
};

// The pixels are left unset: the tests look only at which object is held and whether it has
// pixels.
std::shared_ptr<CImage> Picture(int width, int height) {
    auto image = std::make_shared<CImage>();
    image->CreateNewImage(width, height);
    return image;
}

using Heard = std::vector<std::string>;

TEST(PictureSession, EachChangeIsToldOnceAfterItIsCompleteAndNoChangeIsNotTold) {
    PictureSession session;
    Recorder recorder(session);
    session.Start();
    EXPECT_EQ(recorder.Take(), Heard{"picture"});
    ASSERT_NE(session.Picture(), nullptr);
    // After Start the picture is an object without pixels, not a null pointer; only Clear below
    // leaves null.
    EXPECT_EQ(session.Picture()->Pointer(), nullptr);

    const auto first = Picture(4, 3);
    session.AddResult({first, "a", "0.001", 1});
    const auto second = Picture(4, 3);
    session.AddResult({second, "b", "0.002", 2});
    EXPECT_EQ(recorder.Take(), (Heard{"results", "results"}));
    // The second result pushes the first, together with its note, into the previous place.
    EXPECT_EQ(session.Result(), second);
    EXPECT_EQ(session.PreviousResult(), first);
    EXPECT_EQ(session.PreviousNote().method, "a");
    EXPECT_EQ(session.ResultNote().elapsed, 2);

    // A reader told of the new picture already sees the results without pixels.
    bool resultsGoneWhenTold = false;
    const auto picture = Picture(2, 2);
    // The lambda runs inside SetPicture, so it records the state a reader meets during the signal;
    // checking after the call could not tell whether the results were emptied before or after it.
    auto connection = QObject::connect(&session, &PictureSession::PictureChanged, [&] {
        resultsGoneWhenTold = session.Picture() == picture && session.Result()->Pointer() == nullptr &&
                              session.PreviousResult()->Pointer() == nullptr;
    });
    session.SetPicture(picture);
    // This connection has no context object and the lambda refers to locals, so it is ended by
    // hand.
    QObject::disconnect(connection);
    EXPECT_TRUE(resultsGoneWhenTold);
    EXPECT_EQ(recorder.Take(), (Heard{"picture", "results"}));
    // Emptying the results frees their pixels but keeps the objects, so a holder of second sees
    // its Pointer() turn null too.
    EXPECT_EQ(session.Result(), second);  // the same objects, shared with whoever shows them

    session.SetFactor(2.0f);
    // Setting the value already held sends nothing: four calls, two signals.
    session.SetFactor(2.0f);
    session.SetMethod(1);
    session.SetMethod(1);
    EXPECT_EQ(recorder.Take(), (Heard{"factor", "method"}));

    session.AddResult({Picture(2, 2), "c", "0", 0});
    // The previous result is now "b", whose pixels went with SetPicture; dropping it is still
    // told, and its note stays readable.
    session.DropPreviousResult();
    EXPECT_EQ(recorder.Take(), (Heard{"results", "results"}));
    EXPECT_EQ(session.PreviousResult()->Pointer(), nullptr);
    EXPECT_EQ(session.PreviousNote().method, "b");

    // Clear sends the same pair in the same order as SetPicture, but the pointers themselves
    // become null.
    session.Clear();
    EXPECT_EQ(recorder.Take(), (Heard{"picture", "results"}));
    EXPECT_EQ(session.Picture(), nullptr);
    EXPECT_EQ(session.Result(), nullptr);
}

class SessionOfTheMainWindow : public uitest::WindowTest {};

TEST_F(SessionOfTheMainWindow, TheWindowsStateIsTheSessionsAndEveryCommandTellsIt) {
    PictureSession& session = window->Session();
    Recorder recorder(session);
    // Each control must move away from the window's starting state, otherwise no change would be
    // told and the next check would fail.
    window->SolScale->SetValue(20);
    window->CboScale->setCurrentIndex(0);
    EXPECT_EQ(recorder.Take(), (Heard{"factor", "method"}));
    EXPECT_EQ(session.Factor(), window->ScaleFactor);
    EXPECT_EQ(session.Method(), 0);

    OpenFile(Fixture(5, 4));
    EXPECT_EQ(recorder.Take(), (Heard{"picture", "results"}));
    // Compares pointers: window and session must share one object, not hold equal copies.
    EXPECT_EQ(session.Picture(), window->SourceImage);
    ClickGenerate();
    // The previous result's memory goes first, then the new result arrives.
    EXPECT_EQ(recorder.Take(), (Heard{"results", "results"}));
    EXPECT_EQ(session.Result(), window->ResultImage);
    // The picture is 5 wide, so 20 means the factor set above, here 4, reached the resize.
    EXPECT_EQ(session.Result()->Width(), 20);
    EXPECT_EQ(session.ResultNote().method, window->CboScale->itemText(0).toStdString());
    // A second run is needed to get a previous result with pixels: the first one's result moves
    // there intact.
    ClickGenerate();
    EXPECT_EQ(session.PreviousResult(), window->PreviousResult);
    EXPECT_NE(session.PreviousResult()->Pointer(), nullptr);
    // Discards the second run's signals so that the check after close sees only what closing
    // sends.
    recorder.Take();

    // Closing the window has the same effect on the session as Clear: both signals, then a null
    // picture.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(recorder.Take(), (Heard{"picture", "results"}));
    EXPECT_EQ(session.Picture(), nullptr);
}

}  // namespace
