// Texture2D: a picture the renderer can draw from.
//
// The texture holds its pixels (RGBA8888, rows as loaded; the content engineer's image
// loader decides and documents the row order it hands in) only until a backend has what it
// needs: a backend that takes a handle for it (setBackendId, the GL upload) or draws it
// without pixels (the null renderer) calls releasePixels(), and the CPU copy is dropped.
// Pixels can be had back on demand (getPixels, pixelAt: a new GL context uploading again,
// tests reading a pixel): from the texture's pixel source when it has one (the texture cache
// decodes its file again), else from a packed (deflated) copy made at release; mostly clear
// pictures such as label text pack small.
// `getName()` is the file or cache key it was made from, which the null renderer records so
// tests can ask what was drawn. `getBackendId()` is a slot a backend (the GL one) uses for
// its own handle; the engine never reads it. When a texture dies the destroy hook runs first,
// so a backend can free its handle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

struct Tex2UV {
    float u = 0.0f, v = 0.0f;
};

class Texture2D : public Ref {
public:
    // Gives the pixels back (setPixelSource): fills rgba with exactly width x height x 4
    // bytes, or answers false.
    using PixelSource = std::function<bool(std::vector<uint8_t>& rgba)>;

    // A texture of w x h RGBA8888 pixels (rgba may be null: a blank, transparent texture).
    // Returns an autoreleased texture, or null for a non-positive size.
    static Texture2D* create(const std::string& name, int width, int height, const uint8_t* rgba = nullptr);

    // A texture of w x h whose pixels are not held: they come from `source` when asked for
    // (as after releasePixels), so making it needs no copy of the picture. Autoreleased, or
    // null for a non-positive size or no source.
    static Texture2D* createFromSource(const std::string& name, int width, int height, PixelSource source);

    Texture2D();
    ~Texture2D() override;

    bool initWithData(const std::string& name, int width, int height, const uint8_t* rgba);

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    int getPixelsWide() const { return _width; }
    int getPixelsHigh() const { return _height; }
    Size getContentSize() const { return Size(static_cast<float>(_width), static_cast<float>(_height)); }

    // The pixels, brought back first when released (empty when they cannot be: a source
    // that fails).
    const std::vector<uint8_t>& getPixels() const;
    // Pixels are held now, or can be brought back.
    bool hasPixels() const { return !_pixels.empty() || _source || !_packed.empty(); }
    // Pixels held in memory now (not released).
    bool holdsPixels() const { return !_pixels.empty(); }
    // Drops the CPU copy, packing it first unless there is a pixel source. Cheap when
    // already released.
    void releasePixels();
    // Gives the pixels back from here instead of a packed copy: fills rgba with exactly
    // width x height x 4 bytes, or answers false.
    void setPixelSource(PixelSource source);
    // RGBA of one pixel (x from the left, y from row 0); transparent black outside, or when
    // the pixels cannot be brought back. Clipping nodes use it for alpha tests.
    uint32_t pixelAt(int x, int y) const;

    // A second way to bring released pixels back, a band of rows at a time, for a backend that
    // sends them on and needs no whole copy (the texture cache reads a PNG file row by row; an
    // atlas page then never exists decoded in full besides the driver's copy). The source
    // hands the top `rows` rows to the sink in order, band after band (y of the band's first
    // row, its row count, rows x width x 4 bytes of straight-alpha RGBA the sink may change,
    // e.g. premultiply in place); it answers false when it or the sink failed. It gives the
    // same bytes as the pixel source, which it comes beside: getPixels and pixelAt still use
    // that one.
    using RowSink = std::function<bool(int y, int rows, uint8_t* rgba)>;
    using RowSource = std::function<bool(int rows, const RowSink& sink)>;
    void setRowSource(RowSource source) { _rowSource = std::move(source); }
    // The rows can be streamed now: a row source, no CPU copy held (sending that is cheaper)
    // and no rectangle written over the picture since it was released.
    bool canStreamRows() const { return _rowSource && _pixels.empty() && _edits.empty(); }
    // Streams the top `rows` rows (1 to the height) to `sink`. False when the rows cannot be
    // streamed, the source fails or skips rows, or the sink answers false; what the sink was
    // handed before then is to be thrown away. Holds no copy of the pixels afterwards.
    bool streamRows(int rows, const RowSink& sink) const;

    bool hasPremultipliedAlpha() const { return _premultiplied; }
    void setPremultipliedAlpha(bool p) { _premultiplied = p; }
    void setAntiAliasTexParameters() { _antiAlias = true; }
    void setAliasTexParameters() { _antiAlias = false; }
    bool isAntiAlias() const { return _antiAlias; }

    // A block of opaque white texels inside the picture (atlas pages have one): coloured
    // quads can then draw from this texture and join its batch. Texture pixels, origin
    // top-left; an empty rect means none.
    void setWhiteRect(const Rect& r) { _whiteRect = r; }
    bool hasWhiteTexel() const { return _whiteRect.size.width > 0 && _whiteRect.size.height > 0; }
    // Texture coordinates (v = 0 at the top) of the white block's centre.
    Tex2UV whiteTexelUV() const;

    // The rows from the top that hold the picture; the rows below stay clear and nothing
    // draws from them, so a backend may hold only these (a text page fills from the top and
    // mostly uses a tenth of its rows). 0, the default, or past the height: every row. A
    // backend holding fewer rows than asked for takes the picture again before it next draws.
    void setRowsInUse(int rows) { _rowsInUse = rows; }
    int rowsInUse() const { return _rowsInUse > 0 && _rowsInUse < _height ? _rowsInUse : _height; }

    // A texture that keeps its CPU copy: releasePixels() then does nothing.
    void setKeepPixels(bool keep) { _keepPixels = keep; }
    // Replaces a rectangle of the picture (x, y from the top-left; w x h RGBA8 straight
    // alpha). Held pixels are written; a released texture keeps the rectangle beside its
    // packed copy (written over it when the pixels come back; past a quarter of the picture
    // the two are packed into one again). A texture a backend has already uploaded also queues
    // the rectangle, and the backend sends the queued rectangles before it next draws from the
    // texture (takePendingRegions). Out-of-bounds parts are cut off.
    void updateRegion(int x, int y, int w, int h, const uint8_t* rgba);
    struct Region {
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<uint8_t> rgba;
    };
    bool hasPendingRegions() const { return !_pending.empty(); }
    std::vector<Region> takePendingRegions();
    // Too many rectangles were queued: the backend sends the whole CPU copy instead.
    bool isFullUploadNeeded() const { return _fullUploadNeeded; }
    void clearFullUploadNeeded() { _fullUploadNeeded = false; }

    uintptr_t getBackendId() const { return _backendId; }
    // A backend handle set (not 0) means the backend holds the picture now: the CPU copy is
    // released.
    void setBackendId(uintptr_t id);

    // Called with every texture about to be destroyed (one hook; a backend installs it).
    static void setDestroyHook(std::function<void(Texture2D*)> hook);

private:
    std::string _name;
    int _width = 0;
    int _height = 0;
    int _rowsInUse = 0;
    bool restorePixels() const;
    // Writes h rows of w pixels (rowBytes apart in `rows`) into a picture of this size at x, y.
    void writeRows(std::vector<uint8_t>& into, int x, int y, int w, int h, const uint8_t* rows, size_t rowBytes) const;

    mutable std::vector<uint8_t> _pixels;
    PixelSource _source;
    RowSource _rowSource;          // beside _source, and dropped with it
    std::vector<uint8_t> _packed;  // deflated pixels, when released without a source
    bool _premultiplied = false;
    bool _antiAlias = true;
    uintptr_t _backendId = 0;
    Rect _whiteRect;
    std::vector<Region> _edits;  // written since the packed copy was made (or over the source)
    size_t _editBytes = 0;
    std::vector<Region> _pending;
    size_t _pendingBytes = 0;
    bool _fullUploadNeeded = false;
    bool _keepPixels = false;
};

}  // namespace engine
