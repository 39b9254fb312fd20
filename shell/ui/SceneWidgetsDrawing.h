// SceneWidgetsDrawing: how the terminal presenter draws a scene's own widgets, those that belong
// to no launcher screen (the game's main scene, for one), and a sprite as a picture of characters.
//
// The active Text and Image widgets of the loaded scenes are taken in hierarchy order (scenes in
// load order, each entity before its children, an entity's widgets in the order they were added),
// leaving out everything under the loading screen (GameLoading) and the tip dialog
// (GameDualTipUI), which draw themselves. Each becomes a block of centred lines, the blocks
// stacked top to bottom with a blank line between them and the stack centred on the screen (the
// rows that do not fit are cut off at the bottom):
//   a Text: its text, wrapped to the screen's width less a margin of one column on each side (an
//   empty text takes no lines);
//   an Image: its sprite's pixels as shading characters (SpritePicture); the sprite's name in
//   brackets when the sprite has no pixels; nothing while it has no sprite.
// Colours and font sizes are not drawn. Main thread only (it reads widgets); no terminal output.
#pragma once

#include <string>
#include <vector>

class TextGrid;

namespace engine {
class Engine;
struct Color;
struct Sprite;
}  // namespace engine

// Draws the scenes' own Text and Image widgets of `engine` into `grid` as described above.
void DrawSceneWidgets(const engine::Engine& engine, TextGrid& grid);

// The sprite's pixels, tinted by `tint`, as rows of characters from the ramp " .:-=+*#%@" (dark
// or transparent to bright, as on a dark terminal). A character cell counts as twice as tall as
// wide, so a W x H sprite takes W columns and H/2 rows, scaled down (never up) to fit within
// `maxColumns` x `maxRows`; each character shades the average of the pixels it covers (of up to
// 4 x 4 of them, evenly spread, for a large sprite, so that drawing it stays cheap). Empty
// when the sprite has no pixels (no texture, too few bytes for its size, or a rectangle that
// holds no pixel of the texture).
std::vector<std::string> SpritePicture(const engine::Sprite& sprite, const engine::Color& tint, int maxColumns = 32,
                                       int maxRows = 16);
