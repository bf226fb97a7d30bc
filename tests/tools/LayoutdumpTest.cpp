// The build's description of a layout, for the harness: a small layout run through layoutdump
// and its JSON read back.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// The exit code of one run and the whole output file, empty if none was written.
struct Dumped {
  int code;
  std::string json;
};

Dumped Dump(const std::string& layout) {
  // The process id keeps test processes that run side by side out of each other's folder. Calls
  // within one process reuse the name, which works because each call removes the folder at its
  // end.
  const fs::path dir = fs::temp_directory_path() / ("layoutdump-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / "TFORM1.dfm", out = dir / "layout.json";
  // Clears what an interrupted run may have left, so that any output read below comes from this
  // run.
  fs::remove(out);
  // The temporary stream is closed at the end of the statement, before the command reads the file.
  std::ofstream(in, std::ios::binary) << layout;
  const std::string command = std::string("'") + LAYOUTDUMP_PATH + "' '" + in.string() + "' '" + out.string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  // If the tool wrote nothing, the open fails and the iterators below give an empty string, which
  // the failure test relies on.
  std::ifstream f(out, std::ios::binary);
  Dumped run{WEXITSTATUS(status), {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()}};
  fs::remove_all(dir);
  return run;
}

// Left, top, width and height, in the order the JSON uses; the last two are sizes, not edges.
QJsonArray Rect(int l, int t, int w, int h) { return QJsonArray{l, t, w, h}; }
QJsonArray Names(std::initializer_list<const char*> names) {
  QJsonArray a;
  for (const char* n : names) a.append(n);
  return a;
}

TEST(LayoutdumpTest, DescribesPlacesTabOrderAndTheGroupsRows) {
  const Dumped run = Dump(R"(object Form1: TForm1
  Caption = 'Say "hi" \ '#183
  ClientWidth = 300
  ClientHeight = 200
  Font.Height = -20
  PixelsPerInch = 120
  TextHeight = 24
  object Note: TStaticText
    Left = 0
    Top = 180
    Width = 300
    Height = 20
    Align = alBottom
    Caption = 'note'
  end
  object Late: TMemo
    Left = 1
    Top = 2
    Width = 3
    Height = 4
  end
  object Second: TButton
    Left = 5
    Top = 6
    Width = 7
    Height = 8
    TabOrder = 2
  end
  object Quiet: TMemo
    TabOrder = 2
    TabStop = False
  end
  object First: TButton
    TabOrder = 1
  end
  object Picture: TBevel
    Left = 9
  end
  object Group: TRadioGroup
    Left = 10
    Top = 20
    Width = 200
    Height = 100
    Caption = 'Sound'
    ParentFont = True
    TabOrder = 3
    Items.Strings = (
      'a'
      'b'
      'c')
  end
  object Dialog: TOpenDialog
  end
end
)");
  ASSERT_EQ(run.code, 0);
  QJsonParseError error;
  const QJsonObject d = QJsonDocument::fromJson(QByteArray::fromStdString(run.json), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << run.json;
  EXPECT_EQ(d["caption"].toString(), QString::fromUtf8("Say \"hi\" \\ \u00B7"));
  EXPECT_EQ(d["client"].toArray(), QJsonArray({300, 200}));
  EXPECT_EQ(d["pixels_per_inch"].toInt(), 120);
  // QJsonObject returns its keys sorted, so the names below are alphabetical and not in the
  // layout's order.
  const QJsonObject controls = d["controls"].toObject();
  // Controls only, dialogs and menus not; places as written, unset edges 0.
  EXPECT_EQ(controls.keys(), QStringList({"First", "Group", "Late", "Note", "Picture", "Quiet", "Second"}));
  EXPECT_EQ(controls["Second"].toObject()["rect"].toArray(), Rect(5, 6, 7, 8));
  EXPECT_EQ(controls["Picture"].toObject()["rect"].toArray(), Rect(9, 0, 0, 0));
  EXPECT_EQ(controls["Note"].toObject()["align"].toString(), "alBottom");
  // By TabOrder, ties as written, none last; the bevel has no place, the static text and a
  // TabStop = False take no stop.
  EXPECT_EQ(d["tab_order"].toArray(), Names({"First", "Second", "Quiet", "Group", "Note", "Late"}));
  // Quiet keeps its place in the order above but drops out here, as does Note. Late has no
  // TabOrder, yet still takes a stop after Group.
  EXPECT_EQ(d["tab_stops"].toArray(), Names({"First", "Second", "Group", "Late"}));
  // The window's font (24-pixel line): a 16-pixel margin, rows from 24 + 3 + 16 down to 100 - 16,
  // their edges spread over the 41 pixels.
  const QJsonObject group = controls["Group"].toObject();
  // The caption spans the group's full width and is one text line high.
  EXPECT_EQ(group["caption_rect"].toArray(), Rect(10, 20, 200, 24));
  const QJsonArray items = group["items"].toArray();
  ASSERT_EQ(items.size(), 3);
  // Rows run from 20 + 43 = 63 to 20 + 84 = 104. Thirds of those 41 pixels, rounded down, put the
  // edges at 0, 13, 27 and 41, hence heights of 13, 14 and 14 with no gap. The 16-pixel margins
  // give left 10 + 16 = 26 and width 200 - 32 = 168.
  const QJsonArray rows[] = {Rect(26, 63, 168, 13), Rect(26, 76, 168, 14), Rect(26, 90, 168, 14)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i].toObject()["caption"].toString(), QString(QChar('a' + i)));
    EXPECT_EQ(items[i].toObject()["rect"].toArray(), rows[i]) << i;
  }
}

TEST(LayoutdumpTest, ALayoutThatDoesNotLoadFailsTheBuildAndWritesNothing) {
  // The first layout is complete but holds a control of class TWidget; the second stops before the
  // form's closing end. Either has to give a non-zero exit code and leave no output.
  for (const char* layout : {"object Form1: TForm1\n  object X: TWidget\n  end\nend\n", "object Form1: TForm1\n"}) {
    const Dumped run = Dump(layout);
    EXPECT_NE(run.code, 0) << layout;
    EXPECT_TRUE(run.json.empty()) << layout;
  }
}

}  // namespace
