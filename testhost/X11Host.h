#pragma once

// The host's side of real windows on X11: a connection of the host's own to the
// X server, top-level windows with a view container inside them that a plug-in
// embeds its editor into, pictures of a window as pixels, and synthetic mouse
// and key input through the XTEST extension, as a user's would arrive. Plain
// C++ on Xlib, without JUCE.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tv::testhost
{

// Replaces Xlib's default error handler, which ends the process, with one that
// ignores the error. The handler is process-wide; a host that embeds a plug-in
// installs one, because the plug-in's toolkit does not. Call it before any
// window is made. Also turns on Xlib's thread support, for the same reason.
void installQuietXErrorHandler();

// A picture of a window: width * height pixels, 0xRRGGBB, rows top to bottom.
struct WindowPicture
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at (int x, int y) const   { return pixels[(size_t) y * (size_t) width + (size_t) x]; }
};

class X11Connection
{
public:
    // Opens the display named, or $DISPLAY when null; check isOpen().
    explicit X11Connection (const char* displayName = nullptr);
    ~X11Connection();

    X11Connection (const X11Connection&) = delete;
    X11Connection& operator= (const X11Connection&) = delete;

    bool isOpen() const noexcept    { return display != nullptr; }
    void* nativeDisplay() const     { return display; }
    int fileDescriptor() const;

    // A mapped top-level window of the given size, filled with a plain colour.
    unsigned long createTopLevel (int width, int height, const std::string& title);
    // A mapped child window at x, y inside parent.
    unsigned long createChild (unsigned long parent, int x, int y, int width, int height);
    void destroyWindow (unsigned long window);
    void resizeWindow (unsigned long window, int width, int height);
    // Keeps a top-level window at its size: the window manager offers no
    // resizing of its own, the plug-in's view decides.
    void fixSize (unsigned long window, int width, int height);
    // Asks the window manager to tell us when the user closes the window; such
    // a request arrives as a client message carrying closeRequestAtom().
    void watchCloseRequests (unsigned long window);
    unsigned long closeRequestAtom() const noexcept   { return closeAtom; }

    // The windows directly inside a window.
    std::vector<unsigned long> childrenOf (unsigned long window);
    // A window's size, and its position on the screen (0, 0 when unknown).
    bool geometry (unsigned long window, int& width, int& height);
    bool screenPosition (unsigned long window, int& x, int& y);

    // Sends every request and waits until the server has handled them.
    void sync();
    void flush();

    // What the screen shows where the window lies: its child windows and any
    // window over it included, the parts off the screen left out.
    WindowPicture capture (unsigned long window);

    // Synthetic input at a point of a window (XTEST). False when the server
    // has no XTEST.
    bool moveTo (unsigned long window, int x, int y);
    bool button (bool press, int buttonNumber = 1);
    // A key by its X name ("space", "Escape", "Return", "a").
    bool key (const std::string& keyName);

private:
    struct XTest;
    void* display = nullptr;
    std::unique_ptr<XTest> xtest;
    unsigned long closeAtom = 0;
};

} // namespace tv::testhost
