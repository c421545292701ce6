// A blur for layer.effect with the face of a graphics blur effect: blurRadius in pixels
// and blurHints (performance, quality or animation; the blur is Gaussian whichever).
import QtQuick 2.12
import QtGraphicalEffects 1.12 as Graphical

Graphical.GaussianBlur {
    enum BlurHint {
        PerformanceHint = 0,
        QualityHint = 1,
        AnimationHint = 2
    }

    property real blurRadius: 5
    property int blurHints: 0

    radius: Math.max(blurRadius, 0)
    samples: 1 + 2 * Math.ceil(radius)
}
