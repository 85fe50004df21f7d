// The wizard's pictures, drawn as SVG and compiled into the program: the ten
// 16 x 16 icons of the progress grid, the three completion pictures and the
// logo. Grid icons are rendered on first use and kept; GUI thread only.
#pragma once

#include <QImage>
#include <QPixmap>
#include <string_view>

namespace orva::wizard {

// Icon indexes: 0 application window, 1 package box, 2 database with a plus,
// 3 plain window, 4 red clock, 5 green check mark, 6 chart with a red zig-zag,
// 7 blue clock with an arrow, 8 red cross, 9 gears.
inline constexpr int kGridIconCount = 10;

enum class TPicture { UpdateFlag, Success, Failure, Logo };

// The icon at `index` (16 x 16), or a null image outside 0..9.
QImage GridIcon(int index);

// Flag, success and failure are 33 x 33; the logo is 55 x 25.
QPixmap Picture(TPicture picture);

// The icon of a module type cell ("installer", "exe", "dll", "database",
// "viewer", "service"); -1 for any other text.
int ModuleTypeIconIndex(std::string_view moduleType);

}  // namespace orva::wizard
