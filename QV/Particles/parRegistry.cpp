// The behaviour types an effect file may name, registered by one explicit start-up call.

#include "parColor.h"
#include "parDisplacers.h"
#include "parEmitter.h"
#include "parForces.h"
#include "parManager.h"
#include "parOrientation.h"
#include "parVisual.h"

namespace QV::Particles
{

namespace
{
// Ties a behaviour type to a create function. T must be default-constructible, and its GetName
// must not depend on loaded state, because a fresh instance is asked for the name.
template <class T> struct RegisterBehavior
{
    // Each call returns a new default-constructed instance with nothing loaded into it.
    static Behavior* CreateInstance() { return new T(); }
    static void Register()
    {
        // A throwaway instance, built only to read the name under which the type is filed.
        const T probe;
        Manager::RegisterCreateFunc(probe.GetName(), &CreateInstance);
    }
};
} // namespace

// Each line adds one name that an effect file may use. A type left out here is unknown to
// FindCreateFunc, which then returns null. The list holds the 35 types counted in the header, in
// that order.
void RegisterBehaviors()
{
    RegisterBehavior<DisplacerCircle>::Register();
    RegisterBehavior<DisplacerCircleRegular>::Register();
    RegisterBehavior<DisplacerSphere>::Register();
    RegisterBehavior<DisplacerLine>::Register();
    RegisterBehavior<DisplacerPolyLine>::Register();
    RegisterBehavior<Emanate>::Register();
    RegisterBehavior<DisplacerTerrainBirth>::Register();
    RegisterBehavior<DisplacerWaterBirth>::Register();
    RegisterBehavior<DisplacerSurfaceBirth>::Register();
    RegisterBehavior<DisplacerTerrain>::Register();
    RegisterBehavior<DisplacerWater>::Register();
    RegisterBehavior<DisplacerSurface>::Register();
    RegisterBehavior<TerrainGradient>::Register();
    RegisterBehavior<PlainEmitter>::Register();
    RegisterBehavior<Rename>::Register();
    RegisterBehavior<Gravity>::Register();
    RegisterBehavior<RandomSpeed>::Register();
    RegisterBehavior<GravityWell>::Register();
    RegisterBehavior<Friction>::Register();
    RegisterBehavior<Tornado>::Register();
    RegisterBehavior<RandomSpeedSpray>::Register();
    RegisterBehavior<Wind>::Register();
    RegisterBehavior<FaceMovement>::Register();
    RegisterBehavior<FacePoint>::Register();
    RegisterBehavior<FaceTerrain>::Register();
    RegisterBehavior<FaceDirection>::Register();
    RegisterBehavior<FaceAlongConstDir>::Register();
    RegisterBehavior<FaceAlongMovement>::Register();
    RegisterBehavior<Resize>::Register();
    RegisterBehavior<Colorize>::Register();
    RegisterBehavior<FadeInOut>::Register();
    RegisterBehavior<Rotate>::Register();
    RegisterBehavior<TexturePickFrame>::Register();
    RegisterBehavior<TextureAnimate>::Register();
    RegisterBehavior<ColorizeHsb>::Register();
}

} // namespace QV::Particles
