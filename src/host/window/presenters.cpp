// The window's two presenters, and the choice between them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/shared/frame_view.h"
#include "host/window/presenter.h"
#include "host/window/sharp_scaler.h"

namespace host {

namespace {

// Drawing on the GPU: the 320x200 frame (or the 720x400 text screen) in a
// texture of its size, and its whole-number enlargement that is smoothed to
// the window.
class GpuPresenter final : public Presenter {
 public:
  explicit GpuPresenter(SDL_Window* window) : window_(window) {}
  ~GpuPresenter() override;
  // False with SDL's reason when the window gets no GPU renderer.
  bool open(std::string* why);
  std::string renderer_name() const;

  void present(const pc::Frame& f, const pc::Frame*) override {
    upload(f);
    draw();
  }
  void redraw(const pc::Frame&) override { draw(); }
  void exposed(const pc::Frame&) override { draw(); }
  bool vsync() const override { return vsync_; }

 private:
  void upload(const pc::Frame& f);
  void draw();

  SDL_Window* window_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;       // 320x200
  SDL_Texture* text_texture_ = nullptr;  // 720x400, the text screen
  SDL_Texture* shown_texture_ = nullptr;
  SDL_Texture* sharp_ = nullptr;
  int sharp_w_ = 0, sharp_h_ = 0;
  bool vsync_ = false;
};

// Drawing in software into the window's surface (or into `shadow_`, when
// the window's pixels are not 32-bit, and from there into the window).
class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
  ~SurfacePresenter() override {
    if (shadow_) SDL_FreeSurface(shadow_);
  }

  void present(const pc::Frame& f, const pc::Frame* before) override { draw(f, before, false); }
  void redraw(const pc::Frame& shown) override {
    stale_ = true;
    draw(shown, &shown, true);
  }
  // The window's surface still holds the picture: it is sent again as it is.
  void exposed(const pc::Frame& shown) override {
    if (stale_)
      draw(shown, &shown, true);
    else
      SDL_UpdateWindowSurface(window_);
  }

 private:
  void draw(const pc::Frame& f, const pc::Frame* before, bool whole);

  SDL_Window* window_;
  SharpScaler scaler_;
  SDL_Surface* shadow_ = nullptr;
  ColourTables<std::uint32_t> colours_;  // the frame on screen's, as the surface holds them
  bool stale_ = true;                    // the whole window must be drawn afresh
};

GpuPresenter::~GpuPresenter() {
  if (sharp_) SDL_DestroyTexture(sharp_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (text_texture_) SDL_DestroyTexture(text_texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
}

bool GpuPresenter::open(std::string* why) {
  renderer_ = SDL_CreateRenderer(
      window_, -1,
      SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  if (renderer_)
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 pc::kFrameWidth, pc::kFrameHeight);
  if (!texture_) {
    *why = SDL_GetError();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    return false;
  }
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  SDL_RendererInfo info = {};
  SDL_GetRendererInfo(renderer_, &info);
  vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  return true;
}

std::string GpuPresenter::renderer_name() const {
  SDL_RendererInfo info = {};
  SDL_GetRendererInfo(renderer_, &info);
  return info.name ? info.name : "?";
}

// The frame as it is into the texture of its size (320x200, or 720x400 in
// text mode), each row in the colours it was drawn with.
void GpuPresenter::upload(const pc::Frame& f) {
  FrameView src(f);
  SDL_Texture*& texture = src.text() ? text_texture_ : texture_;
  if (!texture) {
    texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                src.width(), src.height());
    if (!texture) return;
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  }
  shown_texture_ = texture;
  ColourTables<std::uint32_t> colours(src, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
  });
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < src.height(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
    const std::uint8_t* in = src.row(y);
    const std::uint32_t* table = colours.row(y);
    for (int x = 0; x < src.width(); ++x) row[x] = table[in[x]];
  }
  SDL_UnlockTexture(texture);
}

// Draws the frame at 4:3 in the largest centred box that fits the window.
// Sharp at any size: the frame is first enlarged by whole numbers of pixels
// (nearest neighbour), and only that is smoothed down to the box, so edges
// stay crisp and no row or column comes out wider than its neighbours.
void GpuPresenter::draw() {
  if (!shown_texture_) return;
  int src_w = 0, src_h = 0;
  SDL_QueryTexture(shown_texture_, nullptr, nullptr, &src_w, &src_h);
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  int w = std::min(out_w, out_h * 4 / 3);
  int h = w * 3 / 4;
  SDL_Rect box = {(out_w - w) / 2, (out_h - h) / 2, w, h};
  int sx = std::max(1, (w + src_w - 1) / src_w);
  int sy = std::max(1, (h + src_h - 1) / src_h);
  if (SDL_RenderTargetSupported(renderer_) && (sx > 1 || sy > 1)) {
    if (!sharp_ || sharp_w_ != sx * src_w || sharp_h_ != sy * src_h) {
      if (sharp_) SDL_DestroyTexture(sharp_);
      sharp_w_ = sx * src_w;
      sharp_h_ = sy * src_h;
      sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                 sharp_w_, sharp_h_);
      if (sharp_) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    }
  }
  bool enlarged = sx * sy > 1 && sharp_ && SDL_SetRenderTarget(renderer_, sharp_) == 0;
  if (enlarged) {
    SDL_RenderCopy(renderer_, shown_texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, enlarged ? sharp_ : shown_texture_, nullptr, &box);
  SDL_RenderPresent(renderer_);
}

// Draws frame `f` into the window's surface at 4:3 in the largest centred
// box, and sends the display only what changed since the frame on screen
// (`before`), or with `whole` everything, bars included.
void SurfacePresenter::draw(const pc::Frame& f, const pc::Frame* before, bool whole) {
  SDL_Surface* window = SDL_GetWindowSurface(window_);
  if (!window) return;
  // The scaler writes 32-bit pixels; a window of another depth gets them
  // through a surface of our own.
  if (window->format->BytesPerPixel != 4) {
    if (!shadow_ || shadow_->w != window->w || shadow_->h != window->h) {
      if (shadow_) SDL_FreeSurface(shadow_);
      shadow_ =
          SDL_CreateRGBSurfaceWithFormat(0, window->w, window->h, 32, SDL_PIXELFORMAT_XRGB8888);
      if (!shadow_) return;
      whole = true;
    }
  } else if (shadow_) {
    SDL_FreeSurface(shadow_);
    shadow_ = nullptr;
    whole = true;
  }
  SDL_Surface* target = shadow_ ? shadow_ : window;
  int bw = std::min(target->w, target->h * 4 / 3);
  int bh = bw * 3 / 4;
  int bx = (target->w - bw) / 2, by = (target->h - bh) / 2;
  if (bw <= 0 || bh <= 0) return;
  FrameView src(f);
  // A new size of the box or of the picture (text mode and back) draws all.
  if (bw != scaler_.out_w() || bh != scaler_.out_h() || !before ||
      FrameView(*before).width() != src.width())
    whole = true;
  scaler_.configure(src.width(), src.height(), bw, bh);

  const SDL_PixelFormat* format = target->format;
  ColourTables<std::uint32_t> colours(src,
                                      [format](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
                                        return SDL_MapRGB(format, r, g, b);
                                      });
  whole = whole || stale_;
  std::vector<PixelRect> changed;
  if (whole)
    changed.push_back({0, 0, src.width(), src.height()});
  else
    changed = changed_rects(FrameView(*before).indices(), colours_.rows(), src.indices(),
                            colours.rows(), src.width(), src.height());
  colours_ = std::move(colours);
  stale_ = false;
  if (changed.empty()) return;

  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
  if (whole) SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
  auto* box = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target->pixels) +
                                               by * target->pitch) +
              bx;
  std::vector<SDL_Rect> rects;
  for (const PixelRect& r : changed) {
    PixelRect o = scaler_.draw(src.indices(), colours_.rows(), r, box, target->pitch / 4);
    if (o.w > 0 && o.h > 0) rects.push_back({bx + o.x, by + o.y, o.w, o.h});
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (shadow_) {
    if (whole) rects.assign(1, {0, 0, target->w, target->h});
    for (SDL_Rect r : rects) {
      SDL_Rect to = r;
      SDL_BlitSurface(shadow_, &r, window, &to);
    }
  }
  if (whole)
    SDL_UpdateWindowSurface(window_);
  else if (!rects.empty())
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

}  // namespace

std::unique_ptr<Presenter> choose_presenter(SDL_Window* window, RendererChoice choice,
                                            GlProbe* probe,
                                            std::chrono::steady_clock::time_point deadline,
                                            bool verbose) {
  auto gpu = std::make_unique<GpuPresenter>(window);
  bool on_gpu = false;
  std::string why;
  switch (choice) {
    case RendererChoice::Software:
      why = "as --renderer software asks";
      break;
    case RendererChoice::Gpu:
      on_gpu = gpu->open(&why);
      if (on_gpu) break;
      std::fprintf(stderr, "cobaltrune: no GPU renderer (%s): drawing in software\n", why.c_str());
      why = "without a GPU renderer";
      break;
    case RendererChoice::Auto: {
      std::string gl;
      if (!probe->software_known().empty())
        why = "as " + probe->software_known();
      else if (!probe->answer(deadline, &gl))
        why = "as OpenGL gave no answer in time";
      else if (gl.empty())
        why = "without OpenGL";
      else if (software_rasteriser(gl))
        why = "as OpenGL is " + gl + ", a software rasteriser";
      else if (!(on_gpu = gpu->open(&why)))
        why = "as OpenGL (" + gl + ") gave no renderer: " + why;
      else
        why = "OpenGL: " + gl;
      break;
    }
  }
  if (on_gpu) {
    if (verbose)
      std::fprintf(stderr, "cobaltrune: drawing on the GPU with SDL's %s renderer (%s%s)\n",
                   gpu->renderer_name().c_str(), why.empty() ? "" : (why + ", ").c_str(),
                   gpu->vsync() ? "vsync" : "no vsync");
    return gpu;
  }
  if (verbose)
    std::fprintf(stderr, "cobaltrune: drawing in software into the window, %s\n", why.c_str());
  return std::make_unique<SurfacePresenter>(window);
}

}  // namespace host
