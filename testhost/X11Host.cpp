/*
 * Wraps one Xlib display connection behind opaque handles, so the header needs no X headers: the
 * display is kept as a void pointer and cast back by asDisplay, and windows travel as unsigned
 * long. The host makes a top-level window, fixes its size through size hints and registers for
 * WM_DELETE_WINDOW, then makes a child inside it for the plug-in's editor; resizeWindow and
 * fixSize follow later view sizes. capture reads the root window's pixels over the window's
 * on-screen rectangle, not the window itself. Synthetic input uses XTEST functions looked up at
 * run time with dlopen, so every input call returns false when that library or any of its three
 * functions is missing.
 */
#include "X11Host.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace tv::testhost
{

namespace
{
// Returning normally instead of exiting lets the program go on after any X error; the error's
// details are dropped.
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}

Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}
} // namespace

// call_once makes repeated calls harmless; XInitThreads comes before XSetErrorHandler because
// Xlib's thread support only works when it is the first Xlib call.
void installQuietXErrorHandler()
{
    static std::once_flag once;
    std::call_once (once, [] {
        XInitThreads();
        XSetErrorHandler (ignoreError);
    });
}

//==============================================================================
// XTEST is loaded when first needed: libXtst is part of every X installation
// that has the extension, but its headers need not be.
struct X11Connection::XTest
{
    using FakeMotion = int (*) (Display*, int, int, int, unsigned long);
    using FakeButton = int (*) (Display*, unsigned int, Bool, unsigned long);
    using FakeKey = int (*) (Display*, unsigned int, Bool, unsigned long);

    // A library that will not load leaves every pointer null; a missing symbol leaves just its own
    // pointer null; either way available() then reports false.
    XTest()
    {
        library = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        motion = reinterpret_cast<FakeMotion> (dlsym (library, "XTestFakeMotionEvent"));
        buttonEvent = reinterpret_cast<FakeButton> (dlsym (library, "XTestFakeButtonEvent"));
        keyEvent = reinterpret_cast<FakeKey> (dlsym (library, "XTestFakeKeyEvent"));
    }

    ~XTest()
    {
        if (library != nullptr)
            dlclose (library);
    }

    // All three are required: moveTo, button and key each check this before calling any of them.
    bool available() const   { return motion != nullptr && buttonEvent != nullptr && keyEvent != nullptr; }

    void* library = nullptr;
    FakeMotion motion = nullptr;
    FakeButton buttonEvent = nullptr;
    FakeKey keyEvent = nullptr;
};

// XOpenDisplay returns null when the display cannot be opened; the XTEST loader is made anyway,
// and every method except isOpen and fileDescriptor expects an open display.
X11Connection::X11Connection (const char* displayName)
    : display (XOpenDisplay (displayName)), xtest (std::make_unique<XTest>())
{
}

X11Connection::~X11Connection()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

int X11Connection::fileDescriptor() const
{
    // -1 when there is no connection, so a caller waiting on the descriptor can tell that there is
    // none.
    return display != nullptr ? ConnectionNumber (asDisplay (display)) : -1;
}

unsigned long X11Connection::createTopLevel (int width, int height, const std::string& title)
{
    auto* d = asDisplay (display);
    const int screen = DefaultScreen (d);
    const Window w = XCreateSimpleWindow (d, RootWindow (d, screen), 0, 0, (unsigned) width, (unsigned) height, 0,
                                          BlackPixel (d, screen), 0x202020);
    XStoreName (d, w, title.c_str());
    // ButtonPress, ButtonRelease and KeyPress on this window reach the host's event loop, and
    // StructureNotify brings its configure and destroy events; close requests come as client
    // messages, which need no mask.
    XSelectInput (d, w, ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask);
    // The size hints are set before mapping, so the window manager sees the fixed size when it
    // first manages the window.
    fixSize (w, width, height);
    XMapWindow (d, w);
    return w;
}

unsigned long X11Connection::createChild (unsigned long parent, int x, int y, int width, int height)
{
    auto* d = asDisplay (display);
    // No border, and mapped at once, so it shows as soon as its parent does.
    const Window w = XCreateSimpleWindow (d, parent, x, y, (unsigned) width, (unsigned) height, 0, 0, 0x101010);
    XMapWindow (d, w);
    return w;
}

void X11Connection::destroyWindow (unsigned long window)
{
    XDestroyWindow (asDisplay (display), window);
}

void X11Connection::resizeWindow (unsigned long window, int width, int height)
{
    XResizeWindow (asDisplay (display), window, (unsigned) width, (unsigned) height);
}

void X11Connection::fixSize (unsigned long window, int width, int height)
{
    // Equal minimum and maximum sizes tell a window manager that honours them to offer no
    // resizing; resizeWindow leaves these hints as they were, so a new top-level size should be
    // fixed here again.
    XSizeHints hints {};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints (asDisplay (display), window, &hints);
}

void X11Connection::watchCloseRequests (unsigned long window)
{
    auto* d = asDisplay (display);
    // The atom is kept so that event handling can compare a client message's data with
    // closeRequestAtom(); the atom is the same for every window that is watched.
    Atom deleteWindow = XInternAtom (d, "WM_DELETE_WINDOW", False);
    closeAtom = deleteWindow;
    XSetWMProtocols (d, window, &deleteWindow, 1);
}

std::vector<unsigned long> X11Connection::childrenOf (unsigned long window)
{
    std::vector<unsigned long> result;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree returns zero on failure and may give a null list when there are no children; in
    // both cases the result stays empty. Xlib's own list is copied and then released with XFree.
    if (XQueryTree (asDisplay (display), window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        result.assign (children, children + count);
        XFree (children);
    }
    return result;
}

bool X11Connection::geometry (unsigned long window, int& width, int& height)
{
    XWindowAttributes attributes {};
    // Zero means the window could not be queried; width and height then keep the values the caller
    // passed in.
    if (XGetWindowAttributes (asDisplay (display), window, &attributes) == 0)
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool X11Connection::screenPosition (unsigned long window, int& x, int& y)
{
    auto* d = asDisplay (display);
    Window child = 0;
    x = y = 0;
    // Maps the window's origin into root coordinates; x and y are zeroed first, so a failed
    // translation still leaves 0, 0.
    return XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &child) != 0;
}

void X11Connection::sync()
{
    // False keeps the queued events; the call blocks until the server has handled every request
    // sent so far.
    XSync (asDisplay (display), False);
}

void X11Connection::flush()
{
    XFlush (asDisplay (display));
}

WindowPicture X11Connection::capture (unsigned long window)
{
    // What the screen shows where the window lies, so that windows over it
    // (a menu that the plug-in opened) are in the picture as the user sees them.
    WindowPicture picture;
    auto* d = asDisplay (display);
    int width = 0, height = 0, left = 0, top = 0;
    if (! geometry (window, width, height) || ! screenPosition (window, left, top))
        return picture;
    const int screenWidth = DisplayWidth (d, DefaultScreen (d)), screenHeight = DisplayHeight (d, DefaultScreen (d));
    // Clamps the rectangle to the screen: a window at left -50 and 300 wide, on a screen 1920
    // wide, gives x0 0 and width min(250, 1920) - 0 = 250. A window wholly off the screen ends
    // with a width or height of zero or less, and the picture stays empty.
    const int x0 = std::max (left, 0), y0 = std::max (top, 0);
    width = std::min (left + width, screenWidth) - x0;
    height = std::min (top + height, screenHeight) - y0;
    if (width <= 0 || height <= 0)
        return picture;

    // Reads from the root window rather than the window itself, so windows lying over it appear as
    // the user sees them; XGetImage returns null on failure, and the picture then stays empty.
    XImage* image = XGetImage (d, DefaultRootWindow (d), x0, y0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return picture;

    picture.width = width;
    picture.height = height;
    picture.pixels.resize ((size_t) width * (size_t) height);

    // Channel masks of the screen's visual (TrueColor on any current server).
    const auto shiftOf = [] (unsigned long mask) {
        // Counts a mask's trailing zero bits: 0xff0000 gives 16, 0xff00 gives 8, and a zero mask
        // gives 0.
        int shift = 0;
        while (mask != 0 && (mask & 1u) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const int rs = shiftOf (image->red_mask), gs = shiftOf (image->green_mask), bs = shiftOf (image->blue_mask);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const unsigned long p = XGetPixel (image, x, y);
            // Each channel is shifted down to bit 0 and cut to 8 bits, then packed as 0xRRGGBB,
            // whatever order the server keeps its channels in.
            const uint32_t r = (uint32_t) ((p & image->red_mask) >> rs) & 0xffu;
            const uint32_t g = (uint32_t) ((p & image->green_mask) >> gs) & 0xffu;
            const uint32_t b = (uint32_t) ((p & image->blue_mask) >> bs) & 0xffu;
            picture.pixels[(size_t) y * (size_t) width + (size_t) x] = (r << 16) | (g << 8) | b;
        }
    XDestroyImage (image);
    return picture;
}

bool X11Connection::moveTo (unsigned long window, int x, int y)
{
    int wx = 0, wy = 0;
    // The point is given in window coordinates and turned into screen coordinates, because XTEST
    // motion takes root positions; -1 as the screen number means the current screen.
    if (! xtest->available() || ! screenPosition (window, wx, wy))
        return false;
    xtest->motion (asDisplay (display), -1, wx + x, wy + y, CurrentTime);
    // Flushing sends the fake event now, instead of leaving it in Xlib's output buffer until a
    // later request flushes it.
    flush();
    return true;
}

bool X11Connection::button (bool press, int buttonNumber)
{
    if (! xtest->available())
        return false;
    xtest->buttonEvent (asDisplay (display), (unsigned) buttonNumber, press ? True : False, CurrentTime);
    flush();
    return true;
}

bool X11Connection::key (const std::string& keyName)
{
    auto* d = asDisplay (display);
    // An unknown name gives NoSymbol, and a keysym absent from the keyboard map gives keycode 0;
    // both cases return false without sending anything.
    const KeySym symbol = XStringToKeysym (keyName.c_str());
    const KeyCode code = symbol != NoSymbol ? XKeysymToKeycode (d, symbol) : 0;
    if (! xtest->available() || code == 0)
        return false;
    // A press followed at once by a release, one tap of the key.
    xtest->keyEvent (d, code, True, CurrentTime);
    xtest->keyEvent (d, code, False, CurrentTime);
    flush();
    return true;
}

} // namespace tv::testhost
