#pragma once

#include <QString>

// The proxy the user set on a Linux desktop, as a server text: host, ":" and port, or the host
// alone when no port is set. Every function reads afresh; "" when its source sets no manual
// proxy, is missing or cannot be read.
namespace kavelon {

// GNOME's settings (org.gnome.system.proxy, mode "manual"): the https proxy, else the http one.
QString GnomeProxyServer();
// KDE's kioslaverc, [Proxy Settings] with ProxyType=1: httpsProxy, else httpProxy.
QString KdeProxyServer();
// https_proxy, else http_proxy, the name in any letter case.
QString EnvironmentProxyServer();
// The first of GNOME, KDE and the environment that gives a server.
QString DesktopProxyServer();

// A proxy as users write it ("http://user:password@host:port/") as a server text ("host:port").
QString ProxyServerText(const QString& address);

}  // namespace kavelon
