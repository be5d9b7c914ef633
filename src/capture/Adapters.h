// The adapters offered for capture: libpcap's device list without the pseudo-devices nobody
// captures IP traffic on (D-Bus, Bluetooth, netfilter queues and logs, USB monitors), each with
// the text to show for it.
#pragma once

#include <string>
#include <vector>

namespace tarn {

struct TAdapter {
  std::string Name;         // the device name libpcap opens
  std::string Description;  // libpcap's description, else "name (first IPv4 address)", else name
};

// In libpcap's order. On failure returns an empty list and sets reason (when given).
std::vector<TAdapter> ListCaptureAdapters(std::string* reason = nullptr);

// Whether a device is offered: "any", and network interfaces whose hardware type (the ARPHRD_*
// number, see InterfaceHardwareType; -1 when the device is no network interface) carries IP
// in a form the capture layer hands on as Ethernet frames.
bool IsCaptureAdapter(const std::string& name, int hardwareType);

// The ARPHRD_* type of a network interface of this process's network namespace, -1 when there
// is no such interface.
int InterfaceHardwareType(const std::string& name);

// Empty when the device may be opened for capture, else why not. Every program that opens a
// device with capture rights asks this first: libpcap's netfilter pseudo-devices would let
// whoever may run it bind a log group or queue before its real consumer, and the USB, D-Bus and
// Bluetooth ones would let them read traffic that is no network's.
std::string CaptureAdapterRefusal(const std::string& name);

}  // namespace tarn
