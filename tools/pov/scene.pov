// A view of a track written by the editor's "p" (track.pov), for POV-Ray 3.7. Beside
// track.pov it needs terrain.png (the editor's "s") and the images track.pov names
// (tools/pov/pov_images writes them). From the track's folder:
//   povray -D +I<this file> +Otrack.png +W800 +H600
#version 3.7;
global_settings { assumed_gamma 1.0 }

// track.pov calls a macro named after each billboard's texture: these are the sample
// tracks' (the thrown dirt included); another texture needs a line of its own.
#macro Shrub(R, H, C) cone { 0, R, <0, H, 0>, R / 3 pigment { rgb C } } #end
#macro Person() cylinder { 0, <0, 6, 0>, 0.8 pigment { rgb <0.9, 0.5, 0.1> } } #end
#macro bush() Shrub(1.5, 2.5, <0.25, 0.45, 0.12>) #end
#macro pine() Shrub(3, 14, <0.08, 0.3, 0.1>) #end
#macro roost() sphere { 0, 0.3 pigment { rgb <0.45, 0.33, 0.22> } } #end
#macro flagger() Person() #end
#macro flagger_wave() Person() #end
#macro starter0() Person() #end
#macro starter1() Person() #end
#macro starter2() Person() #end
#macro starter3() Person() #end
#macro starter4() Person() #end
#macro lapboard0() Person() #end
#macro lapboard1() Person() #end
#macro lapboard2() Person() #end
#macro lapboard3() Person() #end

#include "track.pov"

// The whole field from above one corner, lit from high up. The game's axes are
// right-handed and the ray tracer's left-handed: the negative right vector shows the
// track as the game does rather than mirrored.
#declare Lo = min_extent(ground);
#declare Hi = max_extent(ground);
#declare Size = Hi.x - Lo.x;
camera {
  location <Lo.x + 0.1 * Size, Hi.y + 0.35 * Size, Lo.z + 0.1 * Size>
  right -x * image_width / image_height
  look_at (Lo + Hi) / 2
  angle 55
}
light_source { <0.4, 1, 0.25> * 10 * Size rgb 1 }
background { rgb <0.55, 0.75, 1> }
object { ground pigment { rgb <0.45, 0.5, 0.25> } }
#ifdef (statues) object { statues } #end
object { billboards }
