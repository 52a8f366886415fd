// The widget window (its form, resources, handlers and lamp), the wiring of
// hibrix-widgets, and how hibrix-widgets ends when its daemon is missing or
// goes, on Qt's offscreen platform with the simulated board.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDial>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLCDNumber>
#include <QMenuBar>
#include <QPushButton>
#include <QResource>
#include <QSaveFile>
#include <QStatusBar>
#include <QThread>
#include <QtTest/QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TarnelMain.h"
#include "hibcall.h"
#include "hibpin.h"
#include "loopback_port.h"
#include "pigsim/child_process.hpp"
#include "pigd/wire_commands.hpp"
#include "running_program.h"
#include "sim_fixture.h"
#include "widgets_wiring.h"

namespace {

// Set in main before the application object exists: only a static
// initializer can have registered the collection by then.
bool resources_registered_before_main = false;

struct LoggedMessage {
  QtMsgType type;
  std::string category;
  const char* file;
  int line;
  const char* function;
  std::string text;
  QThread* thread;
};

// Collects every message the toolkit's debug stream delivers while it lives.
class MessageLog {
 public:
  MessageLog() {
    std::lock_guard<std::mutex> lock(mutex());
    entries().clear();
    previous_ = qInstallMessageHandler(&MessageLog::handle);
  }
  ~MessageLog() { qInstallMessageHandler(previous_); }

  std::vector<LoggedMessage> messages() const {
    std::lock_guard<std::mutex> lock(mutex());
    return entries();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const auto& m : messages()) result.push_back(m.text);
    return result;
  }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::lock_guard<std::mutex> lock(mutex());
    entries().push_back({type, context.category ? context.category : "", context.file, context.line,
                         context.function, text.toStdString(), QThread::currentThread()});
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<LoggedMessage>& entries() {
    static std::vector<LoggedMessage> e;
    return e;
  }
  QtMessageHandler previous_ = nullptr;
};

QImage as_argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

QPushButton* lamp_of(QWidget& window) { return window.findChild<QPushButton*>("_LED"); }
QDial* knob_of(QWidget& window) { return window.findChild<QDial*>("_dial"); }

// The colour in the middle of the lamp as the button paints it now.
QColor lamp_colour(QPushButton* lamp) {
  const QImage picture = as_argb(lamp->grab().toImage());
  return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

bool looks_red(const QColor& c) { return c.red() > 2 * c.green() && c.red() > 2 * c.blue(); }
bool looks_green(const QColor& c) { return c.green() > 2 * c.red() && c.green() > 2 * c.blue(); }

void expect_logged_without_context(const LoggedMessage& m, const std::string& text) {
  EXPECT_EQ(m.text, text);
  EXPECT_EQ(m.type, QtDebugMsg);
  EXPECT_EQ(m.category, "default");
  EXPECT_EQ(m.file, nullptr) << m.file;
  EXPECT_EQ(m.line, 0);
  EXPECT_EQ(m.function, nullptr) << m.function;
}

struct EdgeCounter : hibCall {
  std::atomic<int> count{0};
  void trigger(hibrix::bcm_t, unsigned) override { ++count; }
};

class WidgetWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    hibtest::board();  // first, so the window's dial connects to the simulator
    hibtest::reset_board();
  }
};

// ---- resources ------------------------------------------------------------

TEST(WidgetResources, AreRegisteredBeforeMainAndStoredUncompressed) {
  EXPECT_TRUE(resources_registered_before_main);

  struct Case {
    const char* path;
    int size;
    int png_colour_type;  // 6: RGBA, 4: grey with alpha
  };
  for (const Case& c : {Case{":/images/Green.png", 348, 6}, Case{":/images/Red.png", 348, 6},
                        Case{":/images/Black.png", 450, 4}}) {
    SCOPED_TRACE(c.path);
    const QResource resource(c.path);
    ASSERT_TRUE(resource.isValid());
    EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
    // Uncompressed, the resource's bytes are the PNG file itself.
    const QByteArray bytes(reinterpret_cast<const char*>(resource.data()), int(resource.size()));
    ASSERT_GT(bytes.size(), 26);
    EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(bytes.mid(12, 4), QByteArray("IHDR"));
    EXPECT_EQ(uint8_t(bytes[24]), 8) << "bit depth";
    EXPECT_EQ(uint8_t(bytes[25]), c.png_colour_type);

    const QImage image(c.path);
    EXPECT_EQ(image.size(), QSize(c.size, c.size));
    EXPECT_TRUE(image.hasAlphaChannel());
  }
}

TEST(WidgetResources, LampsAreRoundWithARimAndTheirColourInside) {
  struct Case {
    const char* path;
    bool (*colour_ok)(const QColor&);
  };
  const auto greyish = [](const QColor& c) {
    return std::abs(c.red() - c.green()) < 4 && std::abs(c.green() - c.blue()) < 4 && c.red() > 60;
  };
  for (const Case& c : {Case{":/images/Green.png", &looks_green}, Case{":/images/Red.png", &looks_red},
                        Case{":/images/Black.png", +greyish}}) {
    SCOPED_TRACE(c.path);
    const QImage image = as_argb(QImage(c.path));
    const int n = image.width();
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "outside the rim is transparent";
    EXPECT_EQ(image.pixelColor(n - 1, n / 2).alpha(), 0);
    const QColor middle = image.pixelColor(n / 2, n / 2);
    EXPECT_EQ(middle.alpha(), 255);
    EXPECT_TRUE(c.colour_ok(middle)) << middle.name().toStdString();
    const QColor rim = image.pixelColor(n / 2, n - 1 - n / 30);
    EXPECT_EQ(rim.alpha(), 255);
    EXPECT_LT(rim.lightness(), 90) << "the rim is dark grey";
    EXPECT_LT(std::abs(rim.red() - rim.blue()), 8);
  }
}

// ---- the form ---------------------------------------------------------------

TEST_F(WidgetWindow, FormHasItsWidgetsNamesGeometryAndStyle) {
  TarnelMain window(nullptr);

  EXPECT_EQ(window.objectName(), "TarnelMain");
  EXPECT_EQ(window.windowTitle(), "libHibrix Widget Demo");
  EXPECT_EQ(window.size(), QSize(473, 342));
  EXPECT_STREQ(window.metaObject()->className(), "TarnelMain");
  EXPECT_EQ(window.metaObject()->methodCount(), window.metaObject()->methodOffset());
  EXPECT_EQ(window.metaObject()->propertyCount(), window.metaObject()->propertyOffset());

  auto* central = window.centralWidget();
  ASSERT_NE(central, nullptr);
  EXPECT_EQ(central->objectName(), "centralwidget");
  EXPECT_EQ(central->styleSheet(), "");
  auto* layout = qobject_cast<QHBoxLayout*>(central->layout());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->objectName(), "horizontalLayout");

  auto* frame = central->findChild<QFrame*>("_frame", Qt::FindDirectChildrenOnly);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(layout->count(), 1);
  EXPECT_EQ(layout->itemAt(0)->widget(), frame);
  EXPECT_EQ(frame->styleSheet(), "background: grey");
  EXPECT_EQ(frame->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(frame->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(frame->lineWidth(), 10);
  EXPECT_EQ(frame->midLineWidth(), 10);

  auto* lamp = frame->findChild<QPushButton*>("_LED", Qt::FindDirectChildrenOnly);
  auto* knob = frame->findChild<QDial*>("_dial", Qt::FindDirectChildrenOnly);
  auto* display = frame->findChild<QLCDNumber*>("_display", Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(lamp && knob && display);
  EXPECT_EQ(lamp->geometry(), QRect(50, 60, 91, 81));
  EXPECT_EQ(lamp->styleSheet(), "background: grey");
  EXPECT_EQ(lamp->text(), "");
  EXPECT_EQ(lamp->iconSize(), QSize(64, 64));
  EXPECT_TRUE(lamp->isFlat());
  EXPECT_EQ(knob->geometry(), QRect(130, 60, 80, 80));
  EXPECT_EQ(knob->minimum(), 0);
  EXPECT_EQ(knob->maximum(), 99);
  EXPECT_EQ(knob->value(), 0);
  EXPECT_EQ(display->geometry(), QRect(250, 90, 131, 41));
  EXPECT_EQ(display->styleSheet(), "background:lightgrey");
  EXPECT_EQ(display->intValue(), 0);
  // Stacked as created, lamp, knob, display: the knob covers the lamp where
  // they overlap.
  const QList<QObject*> stacking = frame->children();
  EXPECT_LT(stacking.indexOf(lamp), stacking.indexOf(knob));
  EXPECT_LT(stacking.indexOf(knob), stacking.indexOf(display));
  EXPECT_TRUE(lamp->geometry().intersects(knob->geometry()));

  // The icon's two normal-mode images are the two lamp files at their own size
  // (compared premultiplied: a pixmap keeps its pixels so).
  const auto premultiplied = [](const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  const QIcon icon = lamp->icon();
  EXPECT_EQ(icon.availableSizes(QIcon::Normal, QIcon::Off), QList<QSize>{QSize(348, 348)});
  EXPECT_TRUE(premultiplied(icon.pixmap(QSize(348, 348), QIcon::Normal, QIcon::Off).toImage()) ==
              premultiplied(QImage(":/images/Green.png")));
  EXPECT_TRUE(premultiplied(icon.pixmap(QSize(348, 348), QIcon::Normal, QIcon::On).toImage()) ==
              premultiplied(QImage(":/images/Red.png")));

  auto* menubar = window.menuBar();
  EXPECT_EQ(menubar->objectName(), "menubar");
  EXPECT_TRUE(menubar->actions().isEmpty());
  EXPECT_EQ(window.findChild<QMenuBar*>("menubar"), menubar);
  auto* statusbar = window.statusBar();
  EXPECT_EQ(statusbar->objectName(), "statusbar");
  EXPECT_EQ(window.findChild<QStatusBar*>("statusbar"), statusbar);
}

// The form builds the lamp as a plain button; the window turns it into an
// indicator that follows the state and that the user cannot flip.
TEST_F(WidgetWindow, FormLampIsPlainButtonAndWindowLampAnIndicator) {
  QMainWindow bare;
  Ui_TarnelMain form;
  form.setupUi(&bare);
  EXPECT_FALSE(form._LED->isCheckable());
  EXPECT_EQ(bare.objectName(), "TarnelMain");

  TarnelMain window(nullptr);
  QPushButton* lamp = lamp_of(window);
  EXPECT_TRUE(lamp->isCheckable());
  EXPECT_FALSE(lamp->isChecked());
  EXPECT_EQ(lamp->focusPolicy(), Qt::NoFocus);

  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QPoint lamp_middle = lamp->mapTo(&window, QPoint(lamp->width() / 4, lamp->height() / 2));
  for (bool state : {false, true}) {
    window.on_state_changed(state);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, lamp_middle);
    QCoreApplication::processEvents();
    EXPECT_EQ(lamp->isChecked(), state) << "a click must not change the lamp";
  }
}

// ---- the handlers -----------------------------------------------------------

TEST_F(WidgetWindow, ValueHandlerLogsAndTurnsTheKnobWithinItsRange) {
  TarnelMain window(nullptr);
  struct Case {
    int value;
    int knob;
    const char* message;
  };
  for (const Case& c : {Case{42, 42, "on_value_changed:  42"}, Case{150, 99, "on_value_changed:  150"},
                        Case{-5, 0, "on_value_changed:  -5"}, Case{99, 99, "on_value_changed:  99"}}) {
    SCOPED_TRACE(c.value);
    MessageLog log;
    window.on_value_changed(c.value);
    EXPECT_EQ(knob_of(window)->value(), c.knob);
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 1u);
    expect_logged_without_context(messages[0], c.message);
  }
}

TEST_F(WidgetWindow, StateHandlerLogsAndTheLampFollowsTheState) {
  TarnelMain window(nullptr);
  QPushButton* lamp = lamp_of(window);
  EXPECT_TRUE(looks_green(lamp_colour(lamp))) << lamp_colour(lamp).name().toStdString();

  struct Case {
    bool state;
    const char* message;
    bool (*colour_ok)(const QColor&);
  };
  for (const Case& c : {Case{true, "onStateChanged:  true", &looks_red},
                        Case{true, "onStateChanged:  true", &looks_red},
                        Case{false, "onStateChanged:  false", &looks_green}}) {
    SCOPED_TRACE(c.message);
    MessageLog log;
    window.on_state_changed(c.state);
    EXPECT_EQ(lamp->isChecked(), c.state);
    const QColor shown = lamp_colour(lamp);
    EXPECT_TRUE(c.colour_ok(shown)) << shown.name().toStdString();
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 1u);
    expect_logged_without_context(messages[0], c.message);
  }
}

// ---- hibrix-widgets' wiring ------------------------------------------------

TEST_F(WidgetWindow, DialSignalsReachTheWidgetsOnTheGuiThread) {
  pigd::sim::Board& board = hibtest::board();
  // Where the dial emits: the handlers must not run there. (Declared before
  // the window, so they outlive its dial.)
  std::atomic<bool> emitted_off_gui_thread{false};
  const auto gui_thread = std::this_thread::get_id();

  TarnelMain window(nullptr);
  connect_dial_to_window(window);
  QDial* knob = knob_of(window);
  QPushButton* lamp = lamp_of(window);
  auto* display = window.findChild<QLCDNumber*>("_display");
  ASSERT_NE(display, nullptr);
  window.rotaryDial.value_changed.connect(
      [&](int) { emitted_off_gui_thread = std::this_thread::get_id() != gui_thread; });

  // The daemon client library finds an edge by comparing each report with the
  // levels of the report before it or, before its first report, with the
  // levels it read when it connected. The dial's lines were pulled up since,
  // unreported, so it would take the first fall of each for no change. One
  // report on a line of the test's own brings its view up to date; the
  // dial then sees its lines at the levels it already holds, which counts 0.
  EdgeCounter spare_edges;
  hibPinIn spare(hibrix::bcm_t(5), hibrix::PUD_OFF);
  spare.set_callback(&spare_edges, hibrix::EDGE_EITHER);
  const unsigned spare_level = board.lines().read(5) == 0 ? 0 : 1;
  board.drivers().drive(5, 1 - spare_level);  // may itself be taken for no change
  QTest::qWait(10);
  board.drivers().drive(5, spare_level);
  ASSERT_TRUE(QTest::qWaitFor([&] { return spare_edges.count > 0; }, 10000));

  MessageLog log;
  std::vector<std::string> expected_texts;
  // Switch on 17, pin0 on 27, pin1 on 22, both phase lines pulled high (phase
  // 3). pin1 falls, pin0 falls, pin1 rises, pin0 rises: one step forward
  // each; the other way round, one step backward each. One cycle forward,
  // then two back: the count goes below the knob's range, the display's not.
  struct Edge {
    unsigned gpio;
    unsigned level;
  };
  const Edge forward[] = {{22, 0}, {27, 0}, {22, 1}, {27, 1}};
  const Edge backward[] = {{27, 0}, {22, 0}, {27, 1}, {22, 1}};
  int count = 0;
  for (const auto& [cycle, step] : {std::pair{forward, 1}, std::pair{backward, -1}, std::pair{backward, -1}}) {
    for (int i = 0; i < 4; ++i) {
      board.drivers().drive(cycle[i].gpio, cycle[i].level);
      count += step;
      expected_texts.push_back("on_value_changed:  " + std::to_string(count));
      EXPECT_TRUE(QTest::qWaitFor([&] { return display->intValue() == count; }, 10000))
          << "display " << display->intValue() << ", count " << count;
      EXPECT_EQ(knob->value(), std::clamp(count, 0, 99));
    }
  }
  EXPECT_TRUE(emitted_off_gui_thread);

  // Press the switch twice: red, then green again.
  for (bool lit : {true, false}) {
    board.drivers().drive(17, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lamp->isChecked() == lit; }, 10000)) << "lamp " << lit;
    board.drivers().drive(17, 1);
    QTest::qWait(20);  // released for longer than the switch's glitch filter
  }

  expected_texts.insert(expected_texts.end(), {"onStateChanged:  true", "onStateChanged:  false"});
  EXPECT_EQ(log.texts(), expected_texts);
  for (const auto& m : log.messages()) EXPECT_EQ(m.thread, qApp->thread()) << m.text;
}

// ---- hibrix-widgets and its daemon -----------------------------------------

const std::string kWidgetsProgram = HIBRIX_BINARY_DIR "/demo/hibrix-widgets";

// Its daemon's READs of GPIO 0: the daemon watch's questions.
size_t watch_questions(pigd::sim::Board& board) {
  size_t count = 0;
  for (const pigd::CommandRecord& c : board.record().commands())
    count += c.cmd == pigd::wire::kRead && c.p1 == 0 ? 1 : 0;
  return count;
}

TEST(WidgetProgram, WithoutAWorkingDaemonItSaysWhyInOneLineAndEndsWithStatusOne) {
  const hibtest::LoopbackPort closed(false);
  const hibtest::LoopbackPort silent(true);
  pigd::sim::Board full_board;
  pigd::Server full(full_board, "127.0.0.1", 0);
  ASSERT_TRUE(full.ok()) << full.error();
  for (int i = 0; i < 32; ++i)
    ASSERT_GE(full_board.notify().notify_open([](unsigned, unsigned, uint32_t, uint32_t) {}), 0);

  struct Case {
    const char* daemon;
    std::vector<std::string> environment;
    std::string out;
  };
  const Case cases[] = {
      {"none", closed.environment(),
       "-- hibLinux(): FAIL\n"
       "error: no connection to the daemon\n"
       "hint: start the daemon (pigpiod) first, or open the window on the simulated board: ./run widgets\n"},
      {"every notification handle taken", pigd::sim::environment_with_daemon("127.0.0.1", full.port()),
       "-- hibLinux(): FAIL\n"
       "error: the daemon answers, but refused a notification handle: it answered -24 (no handle available: all "
       "32 are taken)\n"
       "hint: end one of the daemon's other clients, then open the window again\n"},
      {"never answers", silent.environment(), "error: the daemon does not answer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.daemon);
    hibtest::RunningProgram program({kWidgetsProgram}, c.environment);
    ASSERT_TRUE(program.started()) << program.start_error();
    ASSERT_TRUE(program.wait_finished(30)) << "it did not end: " << program.out();
    EXPECT_EQ(program.exit_code(), 1) << program.err();
    EXPECT_EQ(program.out(), c.out);
  }
}

// The watch goes on asking while the window's event loop runs; the daemon
// going then ends the program, window and all.
TEST(WidgetProgram, ADaemonLostWhileTheWindowIsOpenEndsItWithOneLineAndStatusOne) {
  pigd::sim::Board board;
  auto daemon = std::make_unique<pigd::Server>(board, "127.0.0.1", 0);
  ASSERT_TRUE(daemon->ok()) << daemon->error();
  hibtest::RunningProgram program({kWidgetsProgram}, pigd::sim::environment_with_daemon("127.0.0.1", daemon->port()));
  ASSERT_TRUE(program.started()) << program.start_error();

  const uint32_t dial_lines = 1u << 17 | 1u << 27 | 1u << 22;
  ASSERT_TRUE(hibtest::wait_until([&] { return (board.notify().watched_bits() & dial_lines) == dial_lines; }, 30))
      << program.out() << program.err();
  const size_t asked = watch_questions(board);
  ASSERT_TRUE(hibtest::wait_until([&] { return watch_questions(board) >= asked + 2; }, 30)) << program.err();
  ASSERT_TRUE(program.running()) << program.out();

  daemon.reset();  // every connection ends, as when the daemon is killed
  ASSERT_TRUE(program.wait_finished(30)) << "it did not notice: " << program.out();
  EXPECT_EQ(program.exit_code(), 1) << program.err();
  EXPECT_EQ(program.out(), "error: lost the connection to the daemon\n");
}

// ---- a picture for people -------------------------------------------------

// Written whole under a temporary name and then renamed, so a reader (or a
// second run at the same time) never finds half a file.
bool save_picture(const QPixmap& picture, const QString& file) {
  QSaveFile out(file);
  return out.open(QIODevice::WriteOnly) && picture.save(&out, "PNG") && out.commit();
}

TEST_F(WidgetWindow, SavesPicturesOfTheWindow) {
  TarnelMain window(nullptr);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString dir = QStringLiteral(HIBRIX_BINARY_DIR "/tests/");
  const QString off = dir + "widgets.png";
  const QString lit = dir + "widgets-lit.png";

  ASSERT_TRUE(save_picture(window.grab(), off));
  window.on_state_changed(true);
  window.on_value_changed(42);
  ASSERT_TRUE(save_picture(window.grab(), lit));

  for (const QString& file : {off, lit}) EXPECT_EQ(QImage(file).size(), QSize(473, 342)) << file.toStdString();
  std::printf("pictures of the window: %s %s\n", qPrintable(off), qPrintable(lit));
}

}  // namespace

// The sanitizers' own suppressions, read by them at start-up.
// Under LeakSanitizer: Qt's offscreen platform does not free its screen at
// exit. Only allocations made inside Qt itself are passed over; a leak of the
// project's own still shows its own frame.
#define HIBRIX_QT_LIB(name) "libQt" HIBRIX_STRINGIFY(QT_VERSION_MAJOR) name
#define HIBRIX_STRINGIFY(x) HIBRIX_STRINGIFY_TEXT(x)
#define HIBRIX_STRINGIFY_TEXT(x) #x
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libqoffscreen.so\nleak:" HIBRIX_QT_LIB("Gui.so") "\nleak:" HIBRIX_QT_LIB("Core.so") "\n";
}
// Under ThreadSanitizer: Qt is not built with it and its locks are futexes
// the sanitizer does not see, so the memory Qt's own thread pool hands over
// (images are converted on its workers) looks raced. The allocations and
// copies that Qt's own code makes are not checked; everything compiled here,
// also when Qt's event loop calls it, still is (a race: entry would pass over
// any report with a Qt frame anywhere on its stacks).
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:" HIBRIX_QT_LIB("Core.so") "\n"
         "called_from_lib:" HIBRIX_QT_LIB("Gui.so") "\n"
         "called_from_lib:" HIBRIX_QT_LIB("Widgets.so") "\n";
}

int main(int argc, char* argv[]) {
  resources_registered_before_main = QFile::exists(":/images/Green.png") &&
                                     QFile::exists(":/images/Red.png") && QFile::exists(":/images/Black.png");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
