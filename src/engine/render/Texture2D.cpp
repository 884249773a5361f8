#include "engine/render/Texture2D.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace engine {

namespace {
std::function<void(Texture2D*)>& destroyHook() {
    static std::function<void(Texture2D*)> hook;
    return hook;
}
}  // namespace

void Texture2D::setDestroyHook(std::function<void(Texture2D*)> hook) { destroyHook() = std::move(hook); }

Texture2D* Texture2D::create(const std::string& name, int width, int height, const uint8_t* rgba) {
    auto* t = new Texture2D();
    if (!t->initWithData(name, width, height, rgba)) {
        delete t;
        return nullptr;
    }
    t->autorelease();
    return t;
}

Texture2D* Texture2D::createFromSource(const std::string& name, int width, int height, PixelSource source) {
    if (width <= 0 || height <= 0 || !source) return nullptr;
    auto* t = new Texture2D();
    t->_name = name;
    t->_width = width;
    t->_height = height;
    t->_source = std::move(source);
    t->autorelease();
    return t;
}

Texture2D::Texture2D() = default;

Texture2D::~Texture2D() {
    if (destroyHook()) destroyHook()(this);
}

bool Texture2D::initWithData(const std::string& name, int width, int height, const uint8_t* rgba) {
    if (width <= 0 || height <= 0) return false;
    _name = name;
    _width = width;
    _height = height;
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    _pixels.assign(bytes, 0);
    if (rgba) std::memcpy(_pixels.data(), rgba, bytes);
    _source = nullptr;
    _rowSource = nullptr;
    std::vector<uint8_t>().swap(_packed);
    return true;
}

void Texture2D::setPixelSource(PixelSource source) {
    _source = std::move(source);
    if (_source)
        std::vector<uint8_t>().swap(_packed);
    else
        _rowSource = nullptr;
}

bool Texture2D::streamRows(int rows, const RowSink& sink) const {
    if (!canStreamRows() || !sink || rows <= 0 || rows > _height) return false;
    // The bands must follow one another from the top and stop at `rows`: a source that skips
    // or repeats rows would leave part of the backend's picture unwritten.
    int next = 0;
    const bool ok = _rowSource(rows, [&](int y, int n, uint8_t* rgba) {
        if (!rgba || y != next || n <= 0 || n > rows - y) return false;
        next = y + n;
        return sink(y, n, rgba);
    });
    return ok && next == rows;
}

void Texture2D::setBackendId(uintptr_t id) {
    _backendId = id;
    if (id) releasePixels();
}

void Texture2D::releasePixels() {
    if (_pixels.empty() || _keepPixels) return;
    // A packed copy made at an earlier release still holds (with the rectangles written since,
    // kept beside it): a write into held pixels drops it.
    if (!_source && _packed.empty()) {
        // Run-length deflate: fast, and label text and sprite sheets are mostly clear.
        z_stream z{};
        if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return;  // keep the pixels
        std::vector<uint8_t> packed(deflateBound(&z, static_cast<uLong>(_pixels.size())));
        z.next_in = _pixels.data();
        z.avail_in = static_cast<uInt>(_pixels.size());
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        const int rc = deflate(&z, Z_FINISH);
        packed.resize(z.total_out);
        deflateEnd(&z);
        if (rc != Z_STREAM_END) return;  // keep the pixels
        packed.shrink_to_fit();
        _packed = std::move(packed);
        _edits.clear();
        _editBytes = 0;
    }
    std::vector<uint8_t>().swap(_pixels);
}

bool Texture2D::restorePixels() const {
    if (!_pixels.empty()) return true;
    const size_t bytes = static_cast<size_t>(_width) * static_cast<size_t>(_height) * 4;
    if (bytes == 0) return false;
    std::vector<uint8_t> px;
    if (_source) {
        if (!_source(px) || px.size() != bytes) return false;
    } else if (!_packed.empty()) {
        px.resize(bytes);
        uLongf n = static_cast<uLongf>(bytes);
        if (uncompress(px.data(), &n, _packed.data(), static_cast<uLong>(_packed.size())) != Z_OK || n != bytes)
            return false;
    } else {
        return false;
    }
    // The rectangles written since the copy was made, in order.
    for (const Region& r : _edits) writeRows(px, r.x, r.y, r.w, r.h, r.rgba.data(), static_cast<size_t>(r.w) * 4);
    _pixels = std::move(px);
    return true;
}

void Texture2D::writeRows(std::vector<uint8_t>& into, int x, int y, int w, int h, const uint8_t* rows,
                          size_t rowBytes) const {
    for (int row = 0; row < h; ++row)
        std::memcpy(&into[(static_cast<size_t>(y + row) * _width + x) * 4], rows + static_cast<size_t>(row) * rowBytes,
                    static_cast<size_t>(w) * 4);
}

const std::vector<uint8_t>& Texture2D::getPixels() const {
    restorePixels();
    return _pixels;
}

Tex2UV Texture2D::whiteTexelUV() const {
    if (!hasWhiteTexel() || _width <= 0 || _height <= 0) return {};
    return {(_whiteRect.getMidX()) / static_cast<float>(_width), (_whiteRect.getMidY()) / static_cast<float>(_height)};
}

void Texture2D::updateRegion(int x, int y, int w, int h, const uint8_t* rgba) {
    if (!rgba || w <= 0 || h <= 0) return;
    // Cut the rectangle to the picture, remembering where its rows start in the source.
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(_width, x + w), y1 = std::min(_height, y + h);
    if (x1 <= x0 || y1 <= y0) return;
    const size_t srcRow = static_cast<size_t>(w) * 4;
    const size_t rowBytes = static_cast<size_t>(x1 - x0) * 4;
    const uint8_t* first = rgba + static_cast<size_t>(y0 - y) * srcRow + static_cast<size_t>(x0 - x) * 4;
    Region r;
    r.x = x0;
    r.y = y0;
    r.w = x1 - x0;
    r.h = y1 - y0;
    auto cut = [&] {
        Region c = r;
        c.rgba.resize(rowBytes * static_cast<size_t>(r.h));
        for (int row = 0; row < r.h; ++row)
            std::memcpy(&c.rgba[static_cast<size_t>(row) * rowBytes], first + static_cast<size_t>(row) * srcRow,
                        rowBytes);
        return c;
    };
    const size_t pictureBytes = static_cast<size_t>(_width) * static_cast<size_t>(_height) * 4;
    if (!_pixels.empty()) {
        writeRows(_pixels, r.x, r.y, r.w, r.h, first, srcRow);
        // The copy made at a release, and the file, no longer give this picture.
        std::vector<uint8_t>().swap(_packed);
        _edits.clear();
        _editBytes = 0;
        _source = nullptr;
        _rowSource = nullptr;
    } else if (_source || !_packed.empty()) {
        // Released: the rectangle is kept beside the packed copy and written over it when the
        // pixels come back. Past a quarter of the picture, the two are made one packed copy again.
        _edits.push_back(cut());
        _editBytes += _edits.back().rgba.size();
        if (_editBytes > pictureBytes / 4 && restorePixels()) {
            std::vector<uint8_t>().swap(_packed);
            _edits.clear();
            _editBytes = 0;
            _source = nullptr;
            _rowSource = nullptr;
            releasePixels();
        }
    }
    if (_backendId == 0) return;  // the first upload takes the whole picture
    _pendingBytes += rowBytes * static_cast<size_t>(r.h);
    _pending.push_back(cut());
    // A backend that stopped drawing this texture never takes its rectangles: past the
    // picture's own size, the whole picture is sent again instead.
    if (_pendingBytes > pictureBytes && hasPixels()) {
        _pending.clear();
        _pendingBytes = 0;
        _fullUploadNeeded = true;
    }
}

std::vector<Texture2D::Region> Texture2D::takePendingRegions() {
    _pendingBytes = 0;
    return std::exchange(_pending, {});
}

uint32_t Texture2D::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= _width || y >= _height || !restorePixels()) return 0;
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(_width) + static_cast<size_t>(x)) * 4;
    return (uint32_t(_pixels[i]) << 24) | (uint32_t(_pixels[i + 1]) << 16) | (uint32_t(_pixels[i + 2]) << 8) |
           uint32_t(_pixels[i + 3]);
}

}  // namespace engine
